// The renderer with hostile pages: nothing leaves the machine, and files that cannot be
// shown give the plain fallback page instead of a crash, a hang or a memory blow-up.
#include "miniatures/instant/HtmlRenderer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TempPrefix.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The renderer works synchronously, so any attempt to reach the listener is queued there
// by the time it returns.
using qbtest::LoopbackListener;

// Writes bytes to name inside dir and returns the full path. A failed open is only a non-fatal
// expectation, so the path is returned and the test goes on even if nothing was written. The
// hostile cases below rely on this helper for files whose content (empty, binary, oversized) is
// the point of the case.
QString writeFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// Encodes image as PNG into memory through a QBuffer, giving the exact file bytes that the
// picture-header case below patches in place.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Standard CRC-32 as used by PNG chunks: start at all ones, fold each byte in low bit first with
// the reflected polynomial, then invert. Patching the PNG header without recomputing this checksum
// would let a decoder reject the chunk as corrupt instead of reading the huge dimensions.
quint32 crc32(const QByteArray& bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Counts near-white (gray above 245) and dark (gray below 128) pixels; mid-grey pixels count as
// neither.
bool looksLikeFallback(const QImage& image)
{
    // White paper with a little dark text (the file name) and nothing else.
    int white = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGray(p) > 245)
                ++white;
            else if (qGray(p) < 128)
                ++dark;
        }
    const int all = image.width() * image.height();
    // More than 80% must be white and at least one pixel dark. For 160 by 213 that is 34080
    // pixels, so more than 27264 must be white.
    return white > all * 8 / 10 && dark > 0;
}

// Every kind of remote reference the page can carry points at a local listener; the test passes
// only if the listener saw no connection at all.
TEST(RenderSafety, NothingIsFetchedFromTheNetwork)
{
    LoopbackListener server;
    // A zero port would mean the listener never bound, and then zero connections would prove
    // nothing.
    ASSERT_GT(server.port(), 0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // The local stylesheet is read from disk, but it carries its own remote @import and url(), so
    // refusal must also hold for addresses found inside loaded sheets.
    writeFile(dir, "local.css", QStringLiteral("@import url(http://%1/imported.css);\n"
                                               "p { background: url(//%1/p.png) }\n").arg(host).toUtf8());
    const QString page = QStringLiteral(R"html(<html><head>
<link rel="stylesheet" href="http://%1/style.css">
<link rel="stylesheet" href="//%1/relative.css">
<link rel="stylesheet" href="local.css">
<link rel="icon" href="http://%1/favicon.ico">
<style>@import "http://%1/at-import.css"; div.bg { background-image: url('http://%1/bg.png') }</style>
<script src="http://%1/script.js"></script>
<meta http-equiv="refresh" content="0; url=http://%1/refresh">
</head>
<body background="http://%1/body.jpg" bgcolor="#ffffff">
<img src="http://%1/img.png" width="20" height="20">
<img src="//%1/protocol-relative.png" width="20" height="20">
<img src="https://%1/secure.png"><img src="ftp://%1/file.png">
<img src="file://%1/share/unc.png">
<table background="http://%1/table.gif"><tr><td background="http://%1/cell.gif">x</td></tr></table>
<div class="bg" style="background:url(http://%1/inline.png)">x</div>
<p>text</p><a href="http://%1/link">link</a>
<iframe src="http://%1/frame.html"></iframe><object data="http://%1/object.swf"></object>
<embed src="http://%1/embed.swf"><input type="image" src="http://%1/input.png">
<ul style="list-style-image:url(http://%1/bullet.png)"><li>item</li></ul>
</body></html>)html").arg(host);
    const QString path = writeFile(dir, "page.html", page.toUtf8());

    const qb::RenderResult result = qb::renderHtmlFile(path);

    EXPECT_TRUE(result.ok) << qPrintable(result.error);
    EXPECT_EQ(server.connectionsReceived(), 0);
    EXPECT_GE(result.refusedAddresses, 10); // the page's addresses were seen and refused
    // Every file the render reports having read must lie inside the temporary directory, so no
    // outside file was touched.
    for (const QString& dep : result.dependencies)
        EXPECT_TRUE(dep.startsWith(dir.absolutePath())) << qPrintable(dep);
}

// A base element pointing at the listener would make tile.png and x.png resolve to remote
// addresses. Both must still be refused, hence at least two refusals and no connection.
TEST(RenderSafety, BaseElementCannotTurnRelativeAddressesRemote)
{
    LoopbackListener server;
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString path = writeFile(dir, "page.html", QStringLiteral(
        "<html><head><base href=\"http://127.0.0.1:%1/\"></head>"
        "<body><img src=\"tile.png\" width=10 height=10><p style=\"background:url(x.png)\">x</p></body></html>")
        .arg(server.port()).toUtf8());
    const qb::RenderResult result = qb::renderHtmlFile(path);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(server.connectionsReceived(), 0);
    EXPECT_GE(result.refusedAddresses, 2);
}

// One hostile input: a display name, a function that builds it in an empty directory, and a word
// the error text must contain.
struct Hostile {
    const char* name;
    std::function<void(const QDir&)> make; // writes page.html (and what it needs)
    const char* why;                      // a word the reason must contain
};

// Builds depth copies of open, the text x, then depth copies of close. Reserving up front avoids
// repeated regrowth: for 100000 divs that is about 1.1 MB.
QByteArray nested(const char* open, const char* close, int depth)
{
    QByteArray html = "<html><body>";
    html.reserve(depth * int(qstrlen(open) + qstrlen(close)) + 64);
    for (int i = 0; i < depth; ++i)
        html += open;
    html += "x";
    for (int i = 0; i < depth; ++i)
        html += close;
    return html + "</body></html>";
}

const Hostile kHostile[] = {
    {"empty", [](const QDir& d) { writeFile(d, "page.html", ""); }, "empty"},
    {"blank", [](const QDir& d) { writeFile(d, "page.html", " \r\n\t \n"); }, "empty"},
    {"binary", [](const QDir& d) {
         // 64 KiB of random bytes, with byte 10 forced to zero so at least one NUL byte is present
         // whatever the random draw gives.
         QByteArray b(64 * 1024, '\0');
         for (char& c : b)
             c = char(QRandomGenerator::global()->bounded(256));
         b[10] = '\0';
         writeFile(d, "page.html", b);
     }, "not HTML"},
    {"plain text", [](const QDir& d) { writeFile(d, "page.html", "Dear friend, no markup here at all."); }, "not HTML"},
    {"huge", [](const QDir& d) {
         // About 4 MiB of plain text inside valid tags, so only the size should cause the refusal.
         QByteArray b = "<html><body>";
         b += QByteArray(4 * 1024 * 1024, 'a');
         writeFile(d, "page.html", b + "</body></html>");
     }, "too large"},
    {"nesting 100000 deep", [](const QDir& d) { writeFile(d, "page.html", nested("<div>", "</div>", 100000)); }, "deep"},
    {"unclosed inline tags 100000 deep", [](const QDir& d) { writeFile(d, "page.html", nested("<b><font>", "", 50000)); }, "deep"},
    {"tables 40 deep", [](const QDir& d) {
         // Forty nested tables are far shallower than the div case, yet they are still expected to
         // be refused as too deep.
         writeFile(d, "page.html", nested("<table><tr><td>", "</td></tr></table>", 40));
     }, "deep"},
    {"enormous picture header", [](const QDir& d) {
         // A valid 1 x 1 PNG whose header is patched to claim 100000 x 100000 pixels.
         QImage one(1, 1, QImage::Format_RGB32);
         one.fill(Qt::red);
         QByteArray png = pngBytes(one);
         // Width and height as big-endian 32-bit values. In a PNG the 8-byte signature is followed
         // by the IHDR length and type, so the width starts at byte 16 and the height at byte 20.
         const char dims[8] = {0, 1, char(0x86), char(0xA0), 0, 1, char(0x86), char(0xA0)};
         png.replace(16, 8, QByteArray(dims, 8));
         // The CRC covers the chunk type and its data: 4 plus 13 bytes starting at offset 12. The
         // checksum itself sits right after them, at offset 29.
         const quint32 crc = crc32(png.mid(12, 17)); // "IHDR" and its 13 bytes
         const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
         png.replace(29, 4, QByteArray(crcBytes, 4));
         writeFile(d, "big.png", png);
         writeFile(d, "page.html", "<html><body><img src=big.png></body></html>");
     }, "too large"},
    {"missing file", [](const QDir&) {}, "cannot be read"},
    {"directory", [](const QDir& d) { d.mkdir("page.html"); }, "cannot be read"},
    {"fifo", [](const QDir& d) { ::mkfifo(QFile::encodeName(d.filePath("page.html")).constData(), 0600); },
     "not a regular file"},
    // Looks like a regular file, but is the kernel's: links to such files are not read.
    {"kernel file", [](const QDir& d) { QFile::link(QStringLiteral("/proc/version"), d.filePath("page.html")); },
     "not a regular file"},
};

// Runs GivesTheFallbackPage once for each entry of kHostile.
class RenderHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(RenderHostile, GivesTheFallbackPage)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // The "missing file" entry writes nothing, so page.html does not exist when the render is
    // called.
    GetParam().make(dir);
    qb::RenderOptions options;
    options.output = QSize(160, 213);
    const qb::RenderResult result = qb::renderHtmlFile(dir.filePath("page.html"), options);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QLatin1String(GetParam().why))) << qPrintable(result.error);
    ASSERT_FALSE(result.image.isNull());
    // The fallback must come back at the requested output size, not at some size the bad input
    // chose.
    EXPECT_EQ(result.image.size(), QSize(160, 213));
    EXPECT_TRUE(looksLikeFallback(result.image));
}

INSTANTIATE_TEST_SUITE_P(Inputs, RenderHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             // Test names may hold only letters, digits and underscores, so for
                             // example "nesting 100000 deep" becomes nesting_100000_deep. The cast
                             // to unsigned char keeps std::isalnum defined for bytes above 127.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(RenderSafety, PictureInAnUnknownFormatIsShownAsMissing)
{
    // Not damaged, just nothing we can decode (as a browser without that format): the
    // page still shows, with the picture's box.
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    writeFile(dir, "pic.gif", QByteArray("not a picture at all, just text"));
    const QString path = writeFile(dir, "page.html",
                                   "<html><body bgcolor=#00ff00><img src=pic.gif width=50 height=50></body></html>");
    qb::RenderOptions options;
    // With the output size left empty, the checks below sample points as far out as 600 by 600, so
    // they rely on the image being at least that large.
    options.output = QSize();
    const qb::RenderResult result = qb::renderHtmlFile(path, options);
    EXPECT_TRUE(result.ok) << qPrintable(result.error);
    // A point well away from the picture shows the green page background, proving the page itself
    // was drawn.
    EXPECT_EQ(result.image.pixel(600, 600), qRgb(0, 255, 0));
    EXPECT_EQ(result.image.pixel(8, 30), qRgb(192, 192, 192)); // the light frame of a missing picture
}

TEST(RenderSafety, VeryLongPageShowsItsTop)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QByteArray html = "<html><body bgcolor=#00ff00>";
    // 200000 words make about 1 MB, well under the size that the huge case refuses, so the page
    // must render rather than fall back.
    for (int i = 0; i < 200000; ++i)
        html += "word ";
    const QString path = writeFile(dir, "page.html", html + "</body></html>");
    qb::RenderOptions options;
    options.output = QSize();
    const qb::RenderResult result = qb::renderHtmlFile(path, options);
    EXPECT_TRUE(result.ok) << qPrintable(result.error);
    // Green at 840 pixels down shows the top of the page was drawn, not a blank or fallback image.
    EXPECT_EQ(result.image.pixel(600, 840), qRgb(0, 255, 0));
}

TEST(RenderSafety, LayoutBeyondItsBudgetGivesTheFallback)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Ten tables deep, the most a page may nest, with some text: fine in milliseconds,
    // never within a zero budget.
    const QString path = writeFile(dir, "page.html", nested("<table><tr><td>text ", "</td></tr></table>", 10));
    qb::RenderOptions options;
    // The first render with default options proves the page is fine, so the later failure can only
    // come from the zero budget.
    EXPECT_TRUE(qb::renderHtmlFile(path, options).ok);
    options.layoutBudget = std::chrono::milliseconds(0);
    const qb::RenderResult result = qb::renderHtmlFile(path, options);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QLatin1String("complex"))) << qPrintable(result.error);
}

TEST(RenderSafety, SpansAndSizesAreBounded)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Spans near the int limit and font and image sizes in the tens of millions. Only a non-null
    // image is required: either a page or the fallback is accepted, but not a crash or a hang.
    QByteArray html = "<html><body><table><tr><td colspan=2000000000 rowspan=2000000000>x</td></tr>";
    for (int i = 0; i < 100; ++i)
        html += "<tr><td colspan=99999>y</td></tr>";
    html += "</table><p style=\"font-size:99999999px\">Huge</p>"
            "<img width=99999999 height=99999999 src=none.png></body></html>";
    const QString path = writeFile(dir, "page.html", html);
    const qb::RenderResult result = qb::renderHtmlFile(path);
    EXPECT_FALSE(result.image.isNull());
}

TEST(RenderSafety, StyleSheetsThatImportThemselvesEnd)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // loop.css imports itself and other.css, and other.css imports loop.css again, making two
    // cycles that the loader must cut.
    writeFile(dir, "loop.css", "@import \"loop.css\"; @import url(other.css); body { background: #0000ff }");
    writeFile(dir, "other.css", "@import \"loop.css\";");
    const QString path = writeFile(dir, "page.html",
                                   "<html><head><link rel=stylesheet href=loop.css></head><body>x</body></html>");
    qb::RenderOptions options;
    options.output = QSize();
    const qb::RenderResult result = qb::renderHtmlFile(path, options);
    ASSERT_TRUE(result.ok);
    // The blue background comes only from loop.css's own rule, so the sheet was applied once the
    // cycles were cut.
    EXPECT_EQ(result.image.pixel(300, 700), qRgb(0, 0, 255));
    EXPECT_TRUE(result.dependencies.contains(dir.absoluteFilePath("loop.css")));
}

// Several renders at once (as the control's worker pool runs them) give exactly what one
// render alone gives.
TEST(RenderSafety, ConcurrentRendersMatchSerialOnes)
{
    const QDir pages(qbtest::sourcePath(QStringLiteral("tests/fidelity/pages")));
    QStringList files = pages.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "the template-style pages are missing from " << qPrintable(pages.path());
    for (QString& f : files)
        f = pages.filePath(f);
    // Caches are cleared before both the serial and the parallel phase, so both start cold and
    // shared cached state cannot hide a difference.
    qb::clearRenderCaches();
    QHash<QString, QImage> serial;
    for (const QString& f : files)
        serial.insert(f, qb::renderHtmlFile(f).image);

    qb::clearRenderCaches();
    QStringList work;
    // Each page is queued four times, so the same file is rendered on several threads at once.
    for (int round = 0; round < 4; ++round)
        work += files;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // blockingMapped waits for every job and returns the pairs in the order of work, so each image
    // can be matched to its file.
    const auto parallel = QtConcurrent::blockingMapped<QList<QPair<QString, QImage>>>(
        &pool, work, [](const QString& f) { return qMakePair(f, qb::renderHtmlFile(f).image); });
    for (const auto& [file, image] : parallel)
        EXPECT_EQ(image, serial.value(file)) << qPrintable(file);
}

} // namespace
