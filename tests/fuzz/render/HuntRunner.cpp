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
#include <iostream>
#include <string>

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
        const qb::RenderResult result = qb::renderHtmlFile(QString::fromStdString(line));
        // Whatever the page, a miniature of the asked size comes back: the page's or the
        // plain one.
        if (result.image.size() != QSize(160, 213)) {
            std::fprintf(stderr, "render_hunt: %s gave a %dx%d picture\n", line.c_str(), result.image.width(),
                         result.image.height());
            std::fflush(stderr);
            __builtin_trap();
        }
        std::printf("< %s %lld %s\n", line.c_str(), static_cast<long long>(clock.elapsed()),
                    result.ok ? "ok" : "fallback");
        std::fflush(stdout);
    }
    return 0;
}
