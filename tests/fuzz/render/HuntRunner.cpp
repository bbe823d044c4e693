// render_hunt: renders the pages named on standard input (one path a line) as Quillbrook
// draws a miniature, in the fuzz build (AddressSanitizer, UndefinedBehaviorSanitizer).
// tests/hunt/hunt drives it over thousands of generated pages; it writes "> PATH" to
// standard output before each page and "< PATH MS" after it, flushed, so that whoever
// drives it knows which page a crash, a sanitizer report or a hang belongs to, and can
// kill it over a page that takes too long and start a new one after that page.
#include "miniatures/instant/HtmlRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QB_HUNT_LEAKS 1
#endif
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        std::printf("> %s\n", line.c_str());
        std::fflush(stdout);
        QElapsedTimer clock;
        clock.start();
        // Under the sanitizers and on a busy machine an ordinary page can take longer
        // than the renderer's layout budget, and would come out as the plain page without
        // being painted; the driver's own time limit catches what really hangs.
        qb::RenderOptions options;
        options.layoutBudget = std::chrono::seconds(30);
        const qb::RenderResult result = qb::renderHtmlFile(QString::fromStdString(line), options);
        // Whatever the page, a miniature of the asked size comes back: the page's or the
        // plain one.
        if (result.image.size() != QSize(160, 213)) {
            std::fprintf(stderr, "render_hunt: %s gave a %dx%d picture\n", line.c_str(), result.image.width(),
                         result.image.height());
            std::fflush(stderr);
            __builtin_trap();
        }
#ifdef QB_HUNT_LEAKS
        // A leak is the page's: check after each one, and stop at the first, so that the
        // report stands next to the page that caused it.
        if (__lsan_do_recoverable_leak_check() != 0)
            std::_Exit(23);
#endif
        const auto& t = result.timings;
        std::printf("< %s %lld %s read %lld parse %lld layout %lld paint %lld scale %lld zoom %d\n", line.c_str(),
                    static_cast<long long>(clock.elapsed()), result.ok ? "ok" : "fallback", t.read / 1000,
                    t.parse / 1000, t.layout / 1000, t.paint / 1000, t.scale / 1000, result.scale);
        std::fflush(stdout);
    }
    return 0;
}
