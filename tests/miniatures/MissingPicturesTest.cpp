// What quillbrook-renderd makes of pictures that cannot load before the browser engine
// sees the page: remote and missing ones get a picture of our own that looks like what a
// browser without network draws; everything else is left as it is.
#include "miniatures/refined/MissingPictures.h"
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using qb::markMissingPictures;

namespace {

// The replaced picture's SVG, decoded, or the tag as it stands when it was left alone.
QString svgOf(const QByteArray& out)
{
    const qsizetype at = out.indexOf("data:image/svg+xml,");
    if (at < 0)
        return {};
    const qsizetype end = out.indexOf('"', at);
    return QUrl::fromPercentEncoding(out.mid(at + 19, end - at - 19));
}

} // namespace

TEST(MissingPictures, PicturesThatCannotLoadLookAsInABrowserWithoutNetwork)
{
    QTemporaryDir dir;
    QFile here(dir.filePath(QStringLiteral("here.png")));
    ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    here.write("png");
    here.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), dir.filePath(QStringLiteral("kernel.png"))));

    struct Case {
        const char* html;
        bool replaced;
        const char* svgHas;   // in the replacement picture
        const char* outHas;   // in the page that comes out
        const char* outLacks; // not in it
    };
    const Case cases[] = {
        // Remote, with alternative text: the symbol, then the text; the size goes.
        {R"(<img src="http://x.example/a.png" width="64" height="64" alt="Blue mug">)", true, "width='16' height='16'",
         ">Blue mug", "width=\"64\""},
        {R"(<IMG SRC=https://x.example/a.png ALT='Tea &amp; towel'>)", true, "width='16'", ">Tea &amp; towel", "x.example"},
        // No attribute at all: the symbol alone.
        {R"(<img src="//cdn.example/a.png">)", true, "width='16' height='16'", "", "cdn.example"},
        // alt="": nothing, or the framed box of its size.
        {R"(<img src="gone.png" alt="">)", true, "", "width=\"0\" height=\"0\"", "gone.png"},
        {R"(<img src="https://x.example/a.png" alt="" width="32" height="32">)", true, "<rect", "width=\"32\"", ""},
        // A sized block keeps its size and shows no text.
        {R"(<img src="https://x.example/w.jpg" width="168" height="108" style="width: 100%; display: block;" alt="Weather">)",
         true, "width='168' height='108'", "display: block", ">Weather"},
        // Refused as the helper would refuse to read it: a link to a file of the kernel's.
        {R"(<img src="kernel.png">)", true, "width='16' height='16'", "", "kernel.png"},
        // Missing locally, also behind a query; a srcset goes with the address.
        {R"(<img src="missing.png?v=2" srcset="missing@2x.png 2x">)", true, "width='16'", "", "srcset"},
        // Text that would open a tag is kept as text.
        {R"(<img src="http://x.example/a.png" alt="a<b">)", true, "", ">a&lt;b", "\">a<b"},
        // Left alone: a file that is there, data: addresses, no address.
        {R"(<img src="here.png" alt="Here">)", false, "", "src=\"here.png\"", ""},
        {R"(<img src="data:image/gif;base64,R0lGOD" alt="x">)", false, "", "data:image/gif", ""},
        {R"(<img alt="nothing">)", false, "", "<img alt=\"nothing\">", ""},
        {R"(<imgur src="http://x.example/a.png">)", false, "", "x.example", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const QByteArray in = QByteArray("<!DOCTYPE html><p>before</p>") + c.html + "<p>after</p>";
        const QByteArray out = markMissingPictures(in, dir.path());
        EXPECT_EQ(out != in, c.replaced);
        EXPECT_TRUE(out.startsWith("<!DOCTYPE html><p>before</p>"));
        EXPECT_TRUE(out.endsWith("<p>after</p>"));
        EXPECT_TRUE(svgOf(out).contains(QLatin1String(c.svgHas))) << svgOf(out).toStdString();
        EXPECT_TRUE(out.contains(c.outHas)) << out.toStdString();
        if (*c.outLacks) {
            EXPECT_FALSE(out.contains(c.outLacks)) << out.toStdString();
        }
    }
}

// Without a doctype the page is drawn in quirks mode, where a picture of a given size keeps
// it also with alternative text: the framed box holds the symbol and the text.
TEST(MissingPictures, QuirksModeKeepsTheSizeOfAPictureWithText)
{
    const QByteArray tag = R"(<img src="http://x.example/a.png" width="100" height="50" alt="remote & img">)";
    const QByteArray quirks = markMissingPictures("<html><body>" + tag, QStringLiteral("/nonexistent"));
    EXPECT_TRUE(svgOf(quirks).contains(QLatin1String("width='100' height='50'"))) << quirks.toStdString();
    EXPECT_TRUE(svgOf(quirks).contains(QLatin1String(">remote &amp; img</text>"))) << quirks.toStdString();
    const QByteArray standards = markMissingPictures("<!-- x --> <!doctype html><body>" + tag, QStringLiteral("/nonexistent"));
    EXPECT_TRUE(svgOf(standards).contains(QLatin1String("width='16' height='16'"))) << standards.toStdString();
    EXPECT_TRUE(standards.endsWith(">remote & img"));
}

TEST(MissingPictures, BytesOutsideTheTagsStayAsTheyAre)
{
    // A page in a single-byte encoding with bytes that are not UTF-8.
    const QByteArray in = "<p>Gr\xfc\xdf""e \xa9</p><img src=\"http://x.example/a.png\" alt=\"\xe9t\xe9\"><p>\xff</p>";
    const QByteArray out = markMissingPictures(in, QStringLiteral("/nonexistent"));
    EXPECT_TRUE(out.startsWith("<p>Gr\xfc\xdf""e \xa9</p><img "));
    EXPECT_TRUE(out.endsWith(">\xe9t\xe9<p>\xff</p>"));
}

// Every page the helper draws passes through here first: markup that would send a pattern
// search to the end of the page for every tag (a megabyte of unclosed <img) is read in one
// pass, and many real tags are all replaced. Read quadratically, the first page alone
// would take hours, far past the test's time limit.
TEST(MissingPictures, HostileMarkupIsReadInOnePass)
{
    QTemporaryDir dir;
    QByteArray unclosed;
    for (int i = 0; i < 200000; ++i)
        unclosed += "<img ";
    EXPECT_EQ(markMissingPictures(unclosed, dir.path()), unclosed);

    QByteArray many;
    for (int i = 0; i < 20000; ++i)
        many += "<IMG src=\"gone.png\"><imgx src=\"gone.png\">";
    EXPECT_EQ(markMissingPictures(many, dir.path()).count("data:image/svg+xml,"), 20000);
}
