// Every run of text the layout places in the window shows in the picture: each page of the
// fidelity sets (the classic-stationery kit and the template-style pages), laid out at
// zoom 1 and zoomed, has ink in every text run's box.
#include "miniatures/instant/HtmlRenderer.h"
#include "tests/support/TempPrefix.h"

#include <QDir>
#include <QHash>

#include <cmath>
#include <gtest/gtest.h>

namespace {

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Whether the run shows: its box holds a pixel that has moved from the box's commonest
// colour (taken for the background) at least 40% of the way to the text colour. Text the
// page made the colour of what lies under it (hidden preheaders) cannot show and passes.
bool hasInk(const QImage& img, const qb::TextRun& run, QString& why)
{
    const QRect box = run.box.intersected(run.clip).toAlignedRect().intersected(img.rect());
    if (box.width() < 2 || box.height() < 2 || run.pixelSize < 4)
        return true; // outside the window, clipped away, or too small to hold a glyph
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[img.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const QRgb text = run.colour.rgb();
    const int contrast = distance(background, text);
    if (run.colour.alpha() < 40 || contrast < 40)
        return true;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (distance(p, background) >= contrast * 2 / 5 && distance(p, text) < contrast)
                return true;
        }
    why = QStringLiteral("\"%1\" at %2,%3 %4x%5 (%6 on %7)")
              .arg(run.text.left(40))
              .arg(box.x())
              .arg(box.y())
              .arg(box.width())
              .arg(box.height())
              .arg(run.colour.name(), QColor(background).name());
    return false;
}

TEST(NoTextLost, EveryTextRunHasInkAtEveryZoom)
{
    QStringList pages;
    for (const char* set : {"bench/miniatures/kit", "tests/fidelity/pages"}) {
        const QDir dir(qbtest::sourcePath(QString::fromLatin1(set)));
        const QStringList files = dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        ASSERT_FALSE(files.isEmpty()) << "no pages in " << qPrintable(dir.path());
        for (const QString& f : files)
            pages << dir.filePath(f);
    }
    for (const QString& page : pages) {
        for (int scale : {1, 2, 3}) {
            qb::RenderOptions options;
            options.scale = scale;
            options.output = QSize(640, 853) * scale;
            options.textRuns = true;
            const qb::RenderResult r = qb::renderHtmlFile(page, options);
            ASSERT_TRUE(r.ok) << qPrintable(page) << ": " << qPrintable(r.error);
            int checked = 0;
            for (const qb::TextRun& run : r.textRuns) {
                QString why;
                EXPECT_TRUE(hasInk(r.image, run, why)) << qPrintable(QDir(page).dirName()) << " at zoom " << scale
                                                       << ": no ink for " << qPrintable(why);
                checked += run.box.intersects(QRectF(r.image.rect()));
            }
            EXPECT_GT(checked, 0) << qPrintable(page) << " shows no text at all at zoom " << scale;
        }
    }
}

} // namespace
