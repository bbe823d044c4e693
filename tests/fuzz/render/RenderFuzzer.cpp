// libFuzzer target: the input is a page, written to a scratch folder beside a few small
// pictures and a style sheet that pages may name (a.png, b.gif, c.jpg, s.css), and
// rendered the way the thumbnail control renders it.
#include "miniatures/instant/HtmlRenderer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Scratch {
    QTemporaryDir dir;
    QString page;
};

Scratch* scratch = nullptr;

void writePicture(const QDir& dir, const char* name, const char* format, QColor colour)
{
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixelColor(3, 3, Qt::transparent);
    image.save(dir.filePath(QString::fromLatin1(name)), format);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    scratch = new Scratch;
    const QDir dir(scratch->dir.path());
    writePicture(dir, "a.png", "PNG", QColor(200, 30, 30));
    writePicture(dir, "b.gif", "GIF", QColor(30, 200, 30));
    writePicture(dir, "c.jpg", "JPEG", QColor(30, 30, 200));
    QFile css(dir.filePath(QStringLiteral("s.css")));
    if (css.open(QIODevice::WriteOnly))
        css.write("@import 's.css'; body { background: #ffe url(a.png) repeat-x } td { background: url(b.gif) center / cover }");
    scratch->page = dir.filePath(QStringLiteral("page.html"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile page(scratch->page);
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    page.write(reinterpret_cast<const char*>(data), qint64(size));
    page.close();
    // A half-size window painted at its own size: the same parsing, styling, layout and
    // painting, a quarter of the pixels, and no reduction (plain arithmetic on pixels,
    // which only slows the fuzzer down).
    qb::RenderOptions options;
    options.viewport = QSize(320, 427);
    options.output = QSize();
    const qb::RenderResult result = qb::renderHtmlFile(scratch->page, options);
    // Every render gives a picture of the asked size, the page's or the fallback.
    if (result.image.size() != options.viewport)
        __builtin_trap();
    return 0;
}
