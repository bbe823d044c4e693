#include "tools/thumbnailer/InstantWorker.h"
#include "miniatures/instant/HtmlRenderer.h"
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace qb {

namespace {

// A worker's first page costs several times a later one: the font database, the picture
// decoders and the renderer's style sheets are loaded on first use. A worker draws a small
// page of its own before it reports ready, so that the first screen of stationery does not
// wait for that; in Quillbrook this happens behind the splash window.
void warmUp()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(0x33, 0x66, 0x99));
    picture.save(dir.filePath(QStringLiteral("w.png")), "png");
    picture.save(dir.filePath(QStringLiteral("w.jpg")), "jpeg");
    QFile page(dir.filePath(QStringLiteral("w.html")));
    if (!page.open(QIODevice::WriteOnly))
        return;
    page.write("<html><body background=\"w.jpg\"><table background=\"w.png\" width=\"100%\"><tr><td>"
               "<font face=\"Arial\" size=\"4\">Quillbrook</font> <font face=\"Times New Roman\"><b>b</b> <i>i</i></font>"
               " <font face=\"Courier New\">c</font> <span style=\"font-family: Verdana\">v</span>"
               " <img src=\"w.png\"></td></tr></table></body></html>");
    page.close();
    RenderOptions options;
    options.output = QSize(192, 256);
    renderHtmlFile(page.fileName(), options);
}

} // namespace

int serveInstantMiniatures(int& argc, char** argv, Fencing fencing, bool warm)
{
    const auto render = [](const QString& path, QSize output) {
        RenderOptions options;
        options.output = output;
        RenderResult r = renderHtmlFile(path, options);
        return PageRender{std::move(r.image), r.ok, std::move(r.error), std::move(r.dependencies)};
    };
    return runRenderWorker(argc, argv, render, warm ? std::function<void()>(warmUp) : std::function<void()>(), -1, fencing);
}

} // namespace qb
