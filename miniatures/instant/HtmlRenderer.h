#pragma once
// Lays out an HTML file with litehtml and paints it into a QImage: the top of the page in
// a 640 x 853 CSS-pixel viewport, at the page zoom its line heights need, reduced by area
// averaging to the requested size (or painted at it when larger). Never runs a script, never fetches anything remote: only
// regular local files are read, relative to the page or named by file: addresses (never
// a FIFO, device or folder). A picture that is missing or damaged is drawn as a broken
// picture. Any failure of the page itself (a file that cannot be read, is empty, binary,
// over 4 MB, nests too deep, names an enormous picture, has more style rules than it can
// afford, or takes too long) gives a plain page naming the file and the reason.
// Thread-safe: many renders may run at once; decoded pictures are shared between them.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

namespace qb {

struct RenderOptions {
    QSize viewport{640, 853}; // CSS pixels laid out and shown
    QSize output{160, 213};   // pixels of the result; viewport when empty
    // Parsing and layout taking longer than this give the fallback page ("too complex");
    // ordinary pages take milliseconds.
    std::chrono::milliseconds layoutBudget{1500};
    // The page zoom it is laid out and painted at before the reduction: 0 takes the one
    // the page's line heights need (1, 2 or 3, by the refiner's rule), so that lines of
    // a fractional height fall where a browser puts them.
    int scale = 0;
    // Fill RenderResult::textRuns (for checks of the picture against its layout).
    bool textRuns = false;
};

// A run of text as laid out: where its box lies in the picture, and how it is drawn.
struct TextRun {
    QString text;
    QRectF box;       // in the result's pixels
    QColor colour;    // the text colour (transparent for text that shows its background)
    qreal pixelSize;  // the font size in the result's pixels
    QRectF clip;      // the part of the picture the run can show in (overflow of its ancestors)
};

// Where a render's time went, in microseconds (for benchmarks and diagnostics).
struct RenderTimings {
    qint64 read = 0;   // file read, character set, structure checks
    qint64 parse = 0;  // HTML and CSS parsing into litehtml's tree, pictures decoded
    qint64 layout = 0;
    qint64 paint = 0;
    qint64 scale = 0;
};

struct RenderResult {
    QImage image;             // always set: the miniature or the fallback page
    bool ok = false;          // false: image is the fallback page
    QString error;            // why, when !ok
    QStringList dependencies; // host paths of the local files the page used (images, styles)
    int scale = 1;            // the page zoom it was drawn at
    int refusedAddresses = 0; // remote or otherwise non-local addresses the page named, never fetched
    RenderTimings timings;
    std::vector<TextRun> textRuns; // with RenderOptions::textRuns
};

RenderResult renderHtmlFile(const QString& hostPath, const RenderOptions& options = {});

// The plain page shown for a file that cannot be rendered: its name (and why) on white.
QImage fallbackPage(const QString& hostPath, const QString& reason, QSize size);

// Drops the decoded pictures shared between renders (they are otherwise kept while
// their files are unchanged, within a memory budget).
void clearRenderCaches();

} // namespace qb
