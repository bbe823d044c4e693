// What legacy stationery markup looks like once rendered: small pages drawn at the full
// 640 x 853 page size, pixels read back where a browser would put each colour.
#include "miniatures/instant/FontResolver.h"
#include "miniatures/instant/HtmlRenderer.h"
#include "miniatures/instant/LegacyElements.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kWhite = 0xffffffff;

class Page {
public:
    Page() : m_dir(m_tmp.path()) {}

    // A tile w x h: left half `left`, right half `right`.
    void tile(const QString& name, int w, int h, QRgb left, QRgb right)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(left);
        QPainter(&img).fillRect(w / 2, 0, w - w / 2, h, QColor(right));
        ASSERT_TRUE(img.save(m_dir.filePath(name)));
    }

    QImage render(const QByteArray& html, int scale = 0)
    {
        QFile f(m_dir.filePath("page.html"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        f.close();
        qb::RenderOptions options;
        options.output = QSize(); // the page itself, 640 x 853
        options.scale = scale;
        m_result = qb::renderHtmlFile(f.fileName(), options);
        EXPECT_TRUE(m_result.ok) << qPrintable(m_result.error);
        return m_result.image;
    }

    const qb::RenderResult& result() const { return m_result; }
    QString path(const QString& name) const { return m_dir.absoluteFilePath(name); }

private:
    QTemporaryDir m_tmp;
    QDir m_dir;
    qb::RenderResult m_result;
};

int countPixels(const QImage& img, const QRect& area, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(img.pixel(x, y));
    return n;
}

TEST(RenderPixels, BodyBgcolorCoversTheWholeCanvas)
{
    Page page;
    const QImage img = page.render("<html><body bgcolor=\"#336699\"><p>short</p></body></html>");
    EXPECT_EQ(img.size(), QSize(640, 853));
    EXPECT_EQ(img.pixel(2, 2), qRgb(0x33, 0x66, 0x99));
    EXPECT_EQ(img.pixel(635, 850), qRgb(0x33, 0x66, 0x99)); // far below the content
}

TEST(RenderPixels, BodyBackgroundTilesRepeatAcrossTheCanvas)
{
    Page page;
    page.tile("tile.png", 10, 10, kRed, kGreen);
    const QImage img = page.render("<html><body background=\"tile.png\" bgcolor=\"#0000ff\">x</body></html>");
    EXPECT_EQ(img.pixel(2, 5), kRed);
    EXPECT_EQ(img.pixel(7, 5), kGreen);
    EXPECT_EQ(img.pixel(632, 845), kRed);   // 63rd tile across, 84th down
    EXPECT_EQ(img.pixel(637, 845), kGreen);
    EXPECT_TRUE(page.result().dependencies.contains(page.path("tile.png")));
}

TEST(RenderPixels, BackgroundRepeatYMakesABorderStrip)
{
    Page page;
    page.tile("strip.png", 40, 10, kRed, kGreen);
    const QImage img = page.render(
        "<html><head><style>BODY { BACKGROUND-REPEAT: repeat-y; MARGIN-LEFT: 100px }</style></head>"
        "<body background=strip.png bgColor=#ffffff>text</body></html>");
    EXPECT_EQ(img.pixel(5, 800), kRed);
    EXPECT_EQ(img.pixel(35, 800), kGreen);
    EXPECT_EQ(img.pixel(45, 800), kWhite); // the strip does not repeat across
    EXPECT_EQ(img.pixel(300, 800), kWhite);
}

TEST(RenderPixels, BackgroundRepeatXAndPosition)
{
    Page page;
    page.tile("band.png", 10, 10, kRed, kRed);
    const QImage img = page.render(
        "<html><body style=\"margin:0\"><div style=\"height:100px; background: #00ff00 url(band.png) repeat-x "
        "0 50px\"></div></body></html>");
    EXPECT_EQ(img.pixel(320, 55), kRed);
    EXPECT_EQ(img.pixel(320, 45), kGreen);
    EXPECT_EQ(img.pixel(320, 65), kGreen);
}

TEST(RenderPixels, BackgroundSizeStretchesThePicture)
{
    Page page;
    page.tile("tile.png", 10, 10, kRed, kGreen);
    const QImage img = page.render(
        "<html><body style=\"margin:0\"><div style=\"width:200px; height:100px; background: url(tile.png) no-repeat;"
        " background-size: 100% 100%\"></div><div style=\"width:300px; height:100px; background: #0000ff "
        "url(tile.png) no-repeat center; background-size: contain\"></div></body></html>");
    EXPECT_EQ(img.pixel(50, 50), kRed);    // one tile, 200 px wide: red to 100
    EXPECT_EQ(img.pixel(150, 50), kGreen);
    EXPECT_EQ(img.pixel(30, 150), kBlue);  // contained: a 100 px square in the middle
    EXPECT_EQ(img.pixel(120, 150), kRed);
    EXPECT_EQ(img.pixel(180, 150), kGreen);
    EXPECT_EQ(img.pixel(270, 150), kBlue);
}

TEST(RenderPixels, SeveralBackgroundLayersPaintBottomUp)
{
    Page page;
    page.tile("top.png", 20, 20, kRed, kRed);
    page.tile("paper.png", 10, 10, kBlue, kBlue);
    const QImage img = page.render(
        "<html><head><style>body { background-image: url(top.png), url(paper.png);"
        " background-repeat: repeat-y, repeat }</style></head><body>x</body></html>");
    EXPECT_EQ(img.pixel(10, 700), kRed);  // the strip on top
    EXPECT_EQ(img.pixel(300, 700), kBlue); // the paper under it everywhere else
}

TEST(RenderPixels, TableAndCellBgcolor)
{
    Page page;
    const QImage img = page.render(
        "<html><body leftmargin=0 topmargin=0>"
        "<table bgcolor=#ff0000 width=300 height=100 cellspacing=0 cellpadding=0 border=0>"
        "<tr><td width=150>&nbsp;</td><td bgcolor=#0000ff>&nbsp;</td></tr></table></body></html>");
    EXPECT_EQ(img.pixel(50, 50), kRed);
    EXPECT_EQ(img.pixel(250, 50), kBlue);
    EXPECT_EQ(img.pixel(350, 50), kWhite);
}

TEST(RenderPixels, TableBackgroundAttributeAndCentering)
{
    Page page;
    page.tile("cell.png", 8, 8, kGreen, kGreen);
    const QImage img = page.render(
        "<html><body topmargin=0><center><table width=200 height=40 background=cell.png><tr><td></td></tr>"
        "</table></center></body></html>");
    EXPECT_EQ(img.pixel(320, 20), kGreen);
    EXPECT_EQ(img.pixel(200, 20), kWhite); // a centred 200 px table starts at 220
    EXPECT_EQ(img.pixel(230, 20), kGreen);
}

TEST(RenderPixels, FontColorAndSize)
{
    Page page;
    const QImage img = page.render(
        "<html><body text=#ff0000 topmargin=0 leftmargin=0><font color=\"0000ff\" size=7>HHHH</font>"
        "<br>HHHH</body></html>");
    const auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; };
    const auto red = [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 60; };
    // Size 7 is 48 px: its line is about 55 px high; the body text below it is red.
    EXPECT_GT(countPixels(img, QRect(0, 0, 200, 54), blue), 300);
    EXPECT_EQ(countPixels(img, QRect(0, 0, 200, 54), red), 0);
    EXPECT_GT(countPixels(img, QRect(0, 56, 200, 20), red), 20);
}

TEST(RenderPixels, AuthorStylesBeatPresentationalAttributes)
{
    Page page;
    const QImage img = page.render(
        "<html><head><style>body { background-color: #00ff00 } td { background-color: #0000ff }</style></head>"
        "<body bgcolor=red topmargin=0 leftmargin=0><table cellspacing=0><tr><td bgcolor=red "
        "style=\"width:100px;height:50px\"></td></tr></table></body></html>");
    EXPECT_EQ(img.pixel(600, 600), kGreen);
    EXPECT_EQ(img.pixel(30, 20), kBlue);
}

TEST(RenderPixels, HorizontalRuleAttributes)
{
    Page page;
    const QImage img = page.render(
        "<html><body topmargin=0><hr color=#ff0000 size=10 width=50% noshade></body></html>");
    int redRows = 0;
    for (int y = 0; y < 40; ++y)
        redRows += img.pixel(320, y) == kRed;
    EXPECT_GE(redRows, 9);
    EXPECT_EQ(img.pixel(100, 12), kWhite); // 50 % wide, centred: 160 to 480
    EXPECT_EQ(img.pixel(170, 12), kRed);
}

TEST(RenderPixels, ImageAttributes)
{
    Page page;
    page.tile("pic.png", 30, 30, kBlue, kBlue);
    const QImage img = page.render(
        "<html><body topmargin=0 leftmargin=0><img src=pic.png width=60 height=40 align=right hspace=10>"
        "<img src=pic.png border=4></body></html>");
    EXPECT_EQ(img.pixel(640 - 10 - 30, 20), kBlue); // floated right, 10 px off the edge
    EXPECT_EQ(img.pixel(640 - 5, 20), kWhite);
    EXPECT_EQ(img.pixel(2, 2), qRgb(0, 0, 0));  // the 4 px border in the text colour
    EXPECT_EQ(img.pixel(15, 15), kBlue);
}

TEST(RenderPixels, FractionalLineHeightsDoNotCreep)
{
    Page page;
    QByteArray html = "<html><body topmargin=0 leftmargin=0><div style=\"font: 16px/1.35 serif\">";
    for (int i = 0; i < 21; ++i)
        html += "I<br>";
    const QImage img = page.render(html + "</div></body></html>");
    std::vector<int> tops; // first dark row of each line's "I"
    bool inGlyph = false;
    for (int y = 0; y < 600; ++y) {
        const bool dark = countPixels(img, QRect(0, y, 12, 1), [](QRgb p) { return qGray(p) < 128; }) > 0;
        if (dark && !inGlyph)
            tops.push_back(y);
        inGlyph = dark;
    }
    ASSERT_EQ(tops.size(), 21u);
    // 20 lines of 21.6 px: 432 px, where whole pixels would give 420.
    EXPECT_NEAR(tops.back() - tops.front(), 432, 1);
}

TEST(RenderPixels, LegacyColorRules)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ffffcc", "#ffffcc"}, {"#FC0", "#ffcc00"}, {"Red", "red"}, {" #336699 ", "#336699"},
        {"chucknorris", "#c00000"}, {"transparent", ""}, {"", ""}, {"#12", "#010200"},
        {"abc", "#0a0b0c"},
    };
    for (const auto& [in, out] : cases) {
        std::string got = qb::render::legacyColor(in);
        std::transform(got.begin(), got.end(), got.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_EQ(got, out) << in;
    }
}

TEST(RenderPixels, FontFamiliesFallBackLikeABrowser)
{
    using qb::render::resolveFontFamily;
    EXPECT_EQ(resolveFontFamily("Arial").family, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(resolveFontFamily("Verdana, Arial, sans-serif").family, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(resolveFontFamily("\"Times New Roman\"").family, QStringLiteral("Liberation Serif"));
    EXPECT_EQ(resolveFontFamily("'Courier New', monospace").family, QStringLiteral("Liberation Mono"));
    // Unknown names, with nothing installed after them, end on the serif default.
    EXPECT_EQ(resolveFontFamily("Comic Sans MS").family, QStringLiteral("Liberation Serif"));
    EXPECT_EQ(resolveFontFamily("\"Brush Script MT\", cursive").family, QStringLiteral("Liberation Serif"));
    EXPECT_EQ(resolveFontFamily("DejaVu Sans").family, QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(resolveFontFamily("monospace").genericMonospaceOnly);
    EXPECT_FALSE(resolveFontFamily("Courier New, monospace").genericMonospaceOnly);
}

TEST(RenderPixels, ScaledOutputKeepsThePicture)
{
    Page page;
    page.tile("tile.png", 64, 64, kRed, kRed);
    QFile f(page.path("page.html"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body background=tile.png></body></html>");
    f.close();
    const qb::RenderResult r = qb::renderHtmlFile(f.fileName()); // default: 160 x 213
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.size(), QSize(160, 213));
    EXPECT_EQ(r.image.pixel(80, 100), kRed);
}

TEST(RenderPixels, ChangedPictureOnDiskIsDecodedAgain)
{
    Page page;
    page.tile("tile.png", 10, 10, kRed, kRed);
    EXPECT_EQ(page.render("<html><body background=tile.png></body></html>").pixel(300, 300), kRed);
    page.tile("tile.png", 12, 10, kBlue, kBlue); // new size as well as new content
    QFile f(page.path("tile.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_EQ(page.render("<html><body background=tile.png></body></html>").pixel(300, 300), kBlue);
}

// A 200 px red bar centred in the 640 px page: white up to x 220, red to 420, white after,
// looked at on row y.
void expectCentredRedBar(const QImage& img, int y)
{
    EXPECT_EQ(img.pixel(215, y), kWhite);
    EXPECT_EQ(img.pixel(225, y), kRed);
    EXPECT_EQ(img.pixel(415, y), kRed);
    EXPECT_EQ(img.pixel(425, y), kWhite);
}

} // namespace

// What today's template tools write, and litehtml alone gets wrong.
TEST(RenderTemplates, ColumnsInAFontSizeZeroParentShareTheRow)
{
    Page page;
    const QImage img = page.render(
        "<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"width:600px; font-size:0\">\n"
        "  <div style=\"display:inline-block; width:50%; height:40px; background:#ff0000; font-size:14px\"></div>\n"
        "  <div style=\"display:inline-block; width:50%; height:40px; background:#0000ff\"></div>\n"
        "</div></body></html>");
    EXPECT_EQ(img.pixel(2, 20), kRed);
    EXPECT_EQ(img.pixel(298, 20), kRed);
    EXPECT_EQ(img.pixel(302, 20), kBlue); // no space between the columns, no wrap
    EXPECT_EQ(img.pixel(598, 20), kBlue);
}

TEST(RenderTemplates, SizeInsideTheBackgroundShorthand)
{
    Page page;
    page.tile("tile.png", 20, 10, kRed, kBlue);
    const QImage img = page.render(
        "<html><body style=\"margin:0\"><div style=\"width:200px; height:100px; background: #00ff00 url(tile.png) "
        "center / cover no-repeat\"></div></body></html>");
    EXPECT_EQ(img.pixel(20, 50), kRed); // covered: the tile scaled to 200 x 100
    EXPECT_EQ(img.pixel(180, 50), kBlue);
}

TEST(RenderTemplates, EmptyBgcolorPaintsNothing)
{
    Page page;
    const QImage img = page.render(
        "<html><body bgcolor=\"#00ff00\" style=\"margin:0\"><table bgcolor=\"\" cellspacing=0><tr>"
        "<td bgcolor=\"\" width=200 height=50>&nbsp;</td><td bgcolor=\"  \" width=200>&nbsp;</td></tr></table>"
        "</body></html>");
    EXPECT_EQ(img.pixel(100, 25), kGreen);
    EXPECT_EQ(img.pixel(300, 25), kGreen);
}

TEST(RenderTemplates, PicturesKeepTheirPixelSize)
{
    // Inline pictures are laid out like inline-blocks, and a name ending in @2x does not
    // halve a picture.
    Page page;
    page.tile("logo@2x.png", 80, 40, kRed, kBlue);
    const QImage img = page.render(
        "<!DOCTYPE html><html><head><style>img { display: inline }</style></head><body style=\"margin:0\">"
        "<img src=\"logo@2x.png\"></body></html>");
    EXPECT_EQ(img.pixel(10, 30), kRed);
    EXPECT_EQ(img.pixel(70, 30), kBlue);
    EXPECT_EQ(img.pixel(85, 20), kWhite);
}

TEST(RenderTemplates, FullWidthTableWithMaxWidthIsCentred)
{
    Page page;
    const QImage img = page.render(
        "<!DOCTYPE html><html><body style=\"margin:0\"><table width=\"100%\" cellspacing=0 bgcolor=\"#ff0000\" "
        "style=\"max-width:200px; margin:0 auto\"><tr><td height=40></td></tr></table></body></html>");
    expectCentredRedBar(img, 20);
}

TEST(RenderTemplates, NumericFontWeights)
{
    auto ink = [](const char* weight) {
        Page page;
        const QImage img = page.render(QByteArray("<html><body><p style=\"font: ") + weight
                                       + " 20px Arial\">Heavy words in a line</p></body></html>");
        return countPixels(img, img.rect(), [](QRgb p) { return qGray(p) < 128; });
    };
    const int regular = ink("400"), bold = ink("bold");
    EXPECT_GT(bold, regular * 5 / 4);
    EXPECT_EQ(ink("700"), bold);
    EXPECT_EQ(ink("600"), bold); // the bold face, as browsers pick it
    EXPECT_EQ(ink("300"), regular);
}

TEST(RenderTemplates, PicturesThatCannotBeShownTakeABrowsersRoom)
{
    // The blue run after the picture starts where the picture's box ends.
    struct Case {
        const char* doctype;
        const char* img;
        int blueFrom;
    };
    const char* standards = "<!DOCTYPE html>";
    const Case cases[] = {
        {standards, "<img src=\"missing.png\">", 16},              // the 16 x 16 symbol
        {standards, "<img src=\"http://example.com/a.png\">", 16}, // never fetched: the same
        {standards, "<img src=\"missing.png\" alt=\"\">", 0},       // a decoration: no room at all
        {standards, "<img src=\"missing.png\" width=50 height=30>", 50},
        {"", "<img src=\"missing.png\" alt=\"Blue mug\" width=50 height=30>", 50},
        // Alternative text in a standards-mode line is text: the size is not kept (the
        // text is drawn at the body's near-zero size, after the 16 px symbol).
        {standards, "<img src=\"missing.png\" alt=\"Blue mug\" width=50 height=30>", 24},
    };
    for (const Case& c : cases) {
        Page page;
        const QImage img = page.render(QByteArray(c.doctype) + "<html><body style=\"margin:0; font-size:0\">" + c.img
                                       + "<span style=\"display:inline-block; width:20px; height:10px; "
                                         "background:#0000ff\"></span></body></html>");
        int first = -1;
        for (int x = 0; x < 100 && first < 0; ++x)
            for (int y = 0; y < 40 && first < 0; ++y)
                if (img.pixel(x, y) == kBlue)
                    first = x;
        EXPECT_NEAR(first, c.blueFrom, c.blueFrom == 24 ? 4 : 0) << c.doctype << c.img;
    }
}

TEST(RenderTemplates, FullWidthTableInAPercentageColumnFillsIt)
{
    // A 100% table in a 50% column of a cell: as wide as the column, not half of it.
    Page page;
    const QImage img = page.render(
        "<!DOCTYPE html><html><body style=\"margin:0\"><table width=\"600\" cellspacing=0 cellpadding=0><tr><td>"
        "<div style=\"display:inline-block; width:50%\"><table width=\"100%\" cellspacing=0 cellpadding=0 "
        "bgcolor=\"#0000ff\"><tr><td height=20>words</td></tr></table></div></td></tr></table></body></html>");
    EXPECT_EQ(img.pixel(290, 5), kBlue);
    EXPECT_EQ(img.pixel(310, 5), kWhite);
}

TEST(RenderTemplates, PicturesInCellsSitOnTheBaseline)
{
    // vertical-align is not inherited: a picture in a cell of a middle-aligned row sits
    // on the baseline, with the room for descenders below it.
    Page page;
    page.tile("pic.png", 50, 40, kBlue, kBlue);
    const QImage img = page.render(
        "<!DOCTYPE html><html><body style=\"margin:0; font: 16px Arial\"><table cellpadding=0 cellspacing=0>"
        "<tr valign=middle><td style=\"background:#ff0000\"><img src=\"pic.png\"></td></tr></table></body></html>");
    EXPECT_EQ(img.pixel(10, 0), kBlue);
    EXPECT_EQ(img.pixel(10, 39), kBlue);
    EXPECT_EQ(img.pixel(10, 41), kRed); // below the picture, the cell's descent
    EXPECT_EQ(img.pixel(10, 46), kWhite);
}

// The rows where runs of pixels matching `match` start, going down column x.
std::vector<int> runStarts(const QImage& img, int x, const std::function<bool(QRgb)>& match)
{
    std::vector<int> starts;
    bool inside = false;
    for (int y = 0; y < img.height(); ++y) {
        const bool m = match(img.pixel(x, y));
        if (m && !inside)
            starts.push_back(y);
        inside = m;
    }
    return starts;
}

bool reddish(QRgb c) { return qRed(c) > 160 && qGreen(c) < 110 && qBlue(c) < 110; }

TEST(RenderScale, LinesOfAFractionalHeightFallWhereABrowserPutsThem)
{
    // Thirty one-line blocks of 1.35 x 16 px = 21.6 px: a browser stacks them 21.6 px
    // apart, so the thirtieth starts 626.4 px below the first. Laid out in whole pixels
    // each block took 22 and the thirtieth stood 11.6 px too low; at the page zoom the
    // page's line heights call for, each line is off by a tenth of a pixel at most.
    QByteArray html = "<!DOCTYPE html><html><body style=\"margin:8px; font: 16px/1.35 serif\">";
    for (int i = 0; i < 30; ++i)
        html += "<div>line <span style=\"display:inline-block; width:10px; height:10px; background:#ff0000\"></span></div>";
    html += "</body></html>";
    Page page;
    const QImage img = page.render(html);
    EXPECT_EQ(page.result().scale, 2);
    EXPECT_EQ(img.size(), QSize(640, 853));
    // The boxes' column, found on the first line: a CSS length stays a CSS length at any zoom.
    int left = -1, right = -1;
    for (int y = 0; y < 40 && left < 0; ++y)
        for (int x = 0; x < 200; ++x)
            if (reddish(img.pixel(x, y))) {
                left = x;
                while (x < 200 && reddish(img.pixel(x, y)))
                    right = x++;
                break;
            }
    ASSERT_GE(left, 0);
    EXPECT_NEAR(right - left + 1, 10, 1);
    const std::vector<int> starts = runStarts(img, (left + right) / 2, reddish);
    ASSERT_EQ(starts.size(), 30u);
    EXPECT_NEAR(starts[29] - starts[0], 29 * 21.6, 29 * 0.1 + 0.5);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i] - starts[i - 1], 21.6, 1.0) << "line " << i;
}

TEST(RenderScale, RemotePictureSizedByItsAttributesKeepsItsBoxUnderHeightAuto)
{
    // A template's picture: width and height attributes, then width: 100% and height:
    // auto in its style. Never fetched, it is drawn as a broken picture, and a browser
    // keeps its box in the attributes' proportions: 260 x 150 here, not a collapsed line.
    // The same at the zoom of a page with fractional lines.
    for (const char* lines : {"16px/20px", "16px/1.35"}) {
        Page page;
        const QImage img = page.render(
            QByteArray("<!DOCTYPE html><html><body style=\"margin:0; font:") + lines
            + " sans-serif\"><div style=\"width:260px\"><img src=\"https://cdn.example.com/field.jpg\" width=\"260\" "
              "height=\"150\" alt=\"The new pitch\" style=\"display:block; width:100%; max-width:260px; height:auto; "
              "background:#00ff00\"></div><div style=\"height:20px; background:#0000ff\"></div></body></html>");
        const std::vector<int> blue = runStarts(img, 130, [](QRgb c) { return c == kBlue; });
        ASSERT_EQ(blue.size(), 1u) << lines;
        EXPECT_EQ(blue[0], 150) << lines;
        EXPECT_EQ(img.pixel(130, 100), kGreen) << lines; // the box, with its background
        EXPECT_EQ(img.pixel(265, 100), kWhite) << lines;
    }
}

TEST(RenderScale, RaisedAndLoweredTextMakesItsLineTaller)
{
    // A browser moves <sup> up by a third of the font size and <sub> down by a fifth, and
    // the line grows to hold them: what follows the line moves down (by 5 px at 13 px).
    auto blueFrom = [](const QByteArray& line) {
        Page page;
        const QImage img = page.render("<html><body style=\"margin:0; font-size:13px\"><p style=\"margin:0\">" + line
                                       + "</p><div style=\"height:10px; background:#0000ff\"></div></body></html>");
        const std::vector<int> blue = runStarts(img, 300, [](QRgb c) { return c == kBlue; });
        return blue.empty() ? -1 : blue[0];
    };
    const int plain = blueFrom("Water is H2O, and the 1st rule");
    const int shifted = blueFrom("Water is H<sub>2</sub>O, and the 1<sup>st</sup> rule");
    ASSERT_GT(plain, 0);
    EXPECT_GE(shifted - plain, 4);
    EXPECT_LE(shifted - plain, 6);
}

TEST(RenderScale, LengthsKeepTheirCssSizeAtEveryZoom)
{
    // However finely a page is laid out, a CSS pixel stays a pixel of the miniature: the
    // right edge of each blue box, at zoom 1, 2 and 3.
    struct Case {
        const char* html;
        int right;
    };
    const Case cases[] = {
        {"<div style=\"width:100px; height:10px; background:#0000ff\"></div>", 100},
        {"<div style=\"width:75pt; height:10px; background:#0000ff\"></div>", 100},
        {"<div style=\"width:6.25em; height:10px; background:#0000ff\"></div>", 100},
        {"<div style=\"width:25vw; height:10px; background:#0000ff\"></div>", 160},
        {"<div style=\"margin-left:30px; width:50px; height:10px; background:#0000ff\"></div>", 80},
        {"<div style=\"width:200px\"><div style=\"width:50%; padding-right:10px; height:10px; background:#0000ff\"></div></div>", 110},
        {"<table width=120 cellpadding=0 cellspacing=0 bgcolor=\"#0000ff\"><tr><td height=10></td></tr></table>", 120},
        {"<img src=\"tile.png\" style=\"display:block\">", 40},
        {"<img src=\"tile.png\" width=70 height=10 style=\"display:block\">", 70},
        // Border widths by keyword, and the boxes of ::before and ::after.
        {"<div style=\"border-left-width:thick; border-left-style:solid; border-left-color:#0000ff; width:0; height:10px\"></div>", 5},
        {"<div style=\"border-left-width:thin; border-left-style:solid; border-left-color:#0000ff; width:0; height:10px\"></div>", 1},
        {"<div style=\"border-left:medium solid #0000ff; width:0; height:10px\"></div>", 3},
        {"<div style=\"border-left-style:solid; border-left-color:#0000ff; width:0; height:10px\"></div>", 3},
        {"<style>.a::before { content: ''; display: inline-block; width: 60px; height: 10px; background: #0000ff }</style>"
         "<div class=a></div>", 60},
        {"<style>.a::after { content: ''; display: inline-block; margin-left: 20px; width: 1in; height: 10px;"
         " background: #0000ff }</style><div class=a></div>", 116},
    };
    for (const Case& c : cases) {
        for (int scale : {1, 2, 3}) {
            Page page;
            page.tile("tile.png", 40, 10, kBlue, kBlue);
            const QImage img = page.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0\">") + c.html
                                               + "</body></html>",
                                           scale);
            EXPECT_EQ(page.result().scale, scale);
            int right = 0;
            for (int x = 0; x < 640; ++x)
                if (img.pixel(x, 5) == kBlue)
                    right = x + 1;
            EXPECT_EQ(right, c.right) << c.html << " at zoom " << scale;
        }
    }
}

namespace {

// The dark pixels inside the boxes of the text runs that hold `words`.
int inkOf(const qb::RenderResult& r, const QString& words)
{
    int ink = 0;
    for (const qb::TextRun& run : r.textRuns)
        if (words.contains(run.text))
            ink += countPixels(r.image, run.box.toAlignedRect().intersected(r.image.rect()),
                               [](QRgb c) { return qGray(c) < 100; });
    return ink;
}

qb::RenderResult renderWithRuns(Page& page, const QByteArray& html, int scale)
{
    qb::RenderOptions options;
    options.output = QSize(640, 853) * scale; // no reduction: the picture is the canvas
    options.scale = scale;
    options.textRuns = true;
    page.render(html); // writes page.html
    return qb::renderHtmlFile(page.path("page.html"), options);
}

} // namespace

TEST(RenderScale, LargeTextShowsAtEveryZoom)
{
    // Glyphs of more than 64 device pixels are beyond Qt's glyph cache: a heading laid out
    // zoomed, or simply large, still has its ink, as much of it as its size asks for.
    for (int size : {28, 70}) {
        const QByteArray html = "<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"font-family:Arial;"
                                "font-size:" + QByteArray::number(size) + "px;line-height:1.3\">Best Destination</div>"
                                "<p style=\"font-family:Arial;font-size:15px;line-height:1.3\">Body text</p></body></html>";
        int atOne = 0;
        for (int scale : {1, 2, 3}) {
            Page page;
            const qb::RenderResult r = renderWithRuns(page, html, scale);
            ASSERT_TRUE(r.ok);
            const int heading = inkOf(r, QStringLiteral("Best Destination"));
            EXPECT_GT(inkOf(r, QStringLiteral("Body text")), 0);
            if (scale == 1)
                atOne = heading;
            // Ink grows with the area: scale squared, give or take the edges' smoothing.
            EXPECT_GT(heading, atOne * scale * scale * 3 / 4) << size << " px at zoom " << scale;
            EXPECT_GT(heading, 0) << size << " px at zoom " << scale;
        }
    }
}

TEST(RenderTemplates, FixedColumnsShareTheRoomLeftOver)
{
    // Four columns of 130 px in a 600 px table: the 80 px left over go to all four alike,
    // also when each holds a table of its own.
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00"};
    QByteArray cells;
    for (const char* c : colours)
        cells += QByteArray("<td width=\"130\" valign=\"top\"><table width=\"100%\" cellpadding=\"20\" cellspacing=\"0\" "
                            "bgcolor=\"") + c + "\"><tr><td><h3>Heading 4</h3></td></tr></table></td>";
    for (int scale : {1, 2}) {
        Page page;
        const QImage img = page.render("<!DOCTYPE html><html><body style=\"margin:0\"><table width=\"600\" cellpadding=\"0\" "
                                       "cellspacing=\"0\" border=\"0\"><tr>" + cells + "</tr></table></body></html>",
                                       scale);
        int total = 0;
        for (const char* c : colours) {
            const QRgb rgb = QColor(c).rgb();
            const int width = countPixels(img, QRect(0, 3, 640, 1), [rgb](QRgb p) { return p == rgb; });
            EXPECT_NEAR(width, 150, 2) << c << " at zoom " << scale;
            total += width;
        }
        EXPECT_NEAR(total, 600, 2) << "at zoom " << scale;

        // Columns asking for more than their table has: the table keeps its width and the
        // columns give up room in proportion to what they ask for with their padding (336 +
        // 176 of 400 px: Chromium draws 261 and 139).
        Page over;
        const QImage narrowed = over.render("<!DOCTYPE html><html><body style=\"margin:0\"><table width=\"400\" "
                                            "cellpadding=\"8\" cellspacing=\"0\"><tr><td width=\"320\" bgcolor=\"#ff0000\">a</td>"
                                            "<td width=\"160\" bgcolor=\"#0000ff\">b</td></tr></table></body></html>",
                                            scale);
        EXPECT_NEAR(countPixels(narrowed, QRect(0, 3, 640, 1), [](QRgb p) { return p == kRed; }), 261, 2) << scale;
        EXPECT_NEAR(countPixels(narrowed, QRect(0, 3, 640, 1), [](QRgb p) { return p == kBlue; }), 139, 2) << scale;

        // An automatic column after them, whose content has one width (a word, an empty
        // spacer): it keeps that width and the fixed columns give up the rest (the widths
        // headless Chromium draws, which come to 296 of the 300 px; zoomed, the columns round
        // differently by a few pixels).
        const struct {
            const char* last;
            int red, blue, green;
        } spacers[] = {{"x", 145, 141, 10}, {"", 149, 146, 2}};
        for (const auto& c : spacers) {
            Page spacer;
            const QImage img = spacer.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0\"><table width=\"300\" "
                                                        "cellpadding=\"1\" cellspacing=\"0\"><tr><td width=\"200\" bgcolor=\"#ff0000\">a</td>"
                                                        "<td width=\"200\" bgcolor=\"#0000ff\">b</td><td bgcolor=\"#00ff00\">")
                                                 + c.last + "</td></tr></table></body></html>",
                                             scale);
            const QRect row(0, 3, 640, 1);
            EXPECT_NEAR(countPixels(img, row, [](QRgb p) { return p == kRed; }), c.red, 4) << "'" << c.last << "' " << scale;
            EXPECT_NEAR(countPixels(img, row, [](QRgb p) { return p == kBlue; }), c.blue, 4) << "'" << c.last << "' " << scale;
            EXPECT_NEAR(countPixels(img, row, [](QRgb p) { return p == kGreen; }), c.green, 2) << "'" << c.last << "' " << scale;
        }
    }
}

TEST(RenderTemplates, TextClippedToItsBackgroundShowsItInsideTheGlyphs)
{
    // The gradient shows through the letters only: every pixel it paints lies on a glyph
    // of the same heading drawn in black, and it runs from red on the left to blue;
    // wherever the rules come from, and whatever colour the text has under a transparent
    // fill colour.
    const QByteArray gradient = "background:linear-gradient(90deg,#ff0000,#0000ff);";
    struct Case {
        const char* name;
        QByteArray sheet;     // in <style>
        QByteArray attribute; // the heading's style=""
        const char* headingClass;
    };
    const Case cases[] = {
        {"style attribute", "", gradient + "background-clip:text;color:transparent", ""},
        {"prefixed, style attribute", "", gradient + "-webkit-background-clip:text;color:transparent", ""},
        {"class rule, fill colour over colour",
         ".t{" + gradient + "-webkit-background-clip:text;-webkit-text-fill-color:transparent;background-clip:text;color:#fafafa}",
         "", "t"},
        {"gradient in the sheet, clip in the attribute", ".t{" + gradient + "}",
         "-webkit-background-clip:text;-webkit-text-fill-color:transparent;color:#ffffff", "t"},
    };
    const QByteArray head = "<!DOCTYPE html><html><head><style>h1{display:inline-block;margin:0;font:bold 60px Arial}";
    for (const Case& c : cases) {
        Page glyphs, clipped;
        const QImage mask = glyphs.render(head + "</style></head><body style=\"margin:0\"><h1 style=\"color:#000\">Gradient</h1></body></html>");
        const QImage img = clipped.render(head + c.sheet + "</style></head><body style=\"margin:0\"><h1 class=\"" + c.headingClass
                                          + "\" style=\"" + c.attribute + "\">Gradient</h1></body></html>");
        int painted = 0, outside = 0, red = 0, blue = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 1; x < 400; ++x) {
                const QColor p = img.pixelColor(x, y);
                if (p == Qt::white)
                    continue;
                ++painted;
                // On a glyph, or on the smoothed pixel next to one.
                bool onGlyph = false;
                for (int dy = -1; dy <= 1 && !onGlyph; ++dy)
                    for (int dx = -1; dx <= 1 && !onGlyph; ++dx)
                        onGlyph = qGray(mask.pixel(x + dx, std::max(0, y + dy))) < 250;
                outside += !onGlyph;
                if (p.red() > 180 && p.blue() < 80 && x < 100)
                    ++red;
                if (p.blue() > 180 && p.red() < 80 && x > 180)
                    ++blue;
            }
        EXPECT_GT(painted, 1000) << c.name;
        EXPECT_EQ(outside, 0) << c.name;
        EXPECT_GT(red, 50) << c.name;
        EXPECT_GT(blue, 50) << c.name;
    }
}

TEST(RenderTemplates, TextFillColourPaintsTheGlyphsInPlaceOfColour)
{
    // -webkit-text-fill-color wins over color, passes to the text inside, and currentcolor
    // hands the glyphs back to color.
    struct Case {
        const char* body;
        QRgb ink;
    };
    const Case cases[] = {
        {"<p style=\"color:#ff0000;-webkit-text-fill-color:#0000ff\">Ink</p>", kBlue},
        {"<div style=\"-webkit-text-fill-color:#0000ff\"><p><span style=\"color:#ff0000\">Ink</span></p></div>", kBlue},
        {"<div style=\"-webkit-text-fill-color:#0000ff\"><span style=\"color:#ff0000;-webkit-text-fill-color:currentcolor\">"
         "Ink</span></div>",
         kRed},
        {"<p style=\"color:#0000ff;-webkit-text-fill-color:nonsense\">Ink</p>", kBlue},
    };
    for (const Case& c : cases) {
        Page page;
        const QImage img = page.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0;font:bold 40px Arial\">")
                                       + c.body + "</body></html>");
        const QRect area(0, 0, 200, 100);
        EXPECT_GT(countPixels(img, area, [&](QRgb p) { return p == c.ink; }), 100) << c.body;
        EXPECT_EQ(countPixels(img, area, [&](QRgb p) { return p == (c.ink == kRed ? kBlue : kRed); }), 0) << c.body;
    }
}

TEST(RenderTemplates, GradientBackgroundsArePaintedAsGradients)
{
    const auto near = [](QColor p, int r, int g, int b) {
        return std::abs(p.red() - r) <= 8 && std::abs(p.green() - g) <= 8 && std::abs(p.blue() - b) <= 8;
    };
    Page page;
    const QImage img = page.render(
        "<!DOCTYPE html><html><head><style>"
        ".linear{width:400px;height:40px;background:linear-gradient(to right,#ff0000,#0000ff)}"
        ".radial{width:200px;height:200px;padding:0;background:radial-gradient(circle,#ffffff,#000000 50%)}"
        ".over{width:400px;height:40px;background:#ff0000}"
        ".fade{height:40px;background-image:linear-gradient(to right,rgba(255,255,255,0),#0000ff)}"
        ".stripes{width:400px;height:40px;background:linear-gradient(#ff0000 50%,#0000ff 50%);background-size:100% 20px}"
        ".g{width:400px;height:40px;background:linear-gradient(#ff0000,#0000ff)} .g.flat{background:#00ff00}"
        "</style></head><body style=\"margin:0\">"
        "<div class=\"linear\"></div>"
        "<table cellspacing=0 cellpadding=0><tr><td class=\"radial\"></td></tr></table>"
        "<div class=\"over\"><div class=\"fade\"></div></div>"
        "<div class=\"stripes\"></div>"
        "<div class=\"g flat\"></div>"
        "</body></html>");
    // Left to right, red to blue through purple.
    EXPECT_TRUE(near(img.pixelColor(1, 20), 255, 0, 0)) << img.pixelColor(1, 20).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(200, 20), 128, 0, 128)) << img.pixelColor(200, 20).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(398, 20), 0, 0, 255)) << img.pixelColor(398, 20).name().toStdString();
    // In a cell: white in the middle, black from half the distance to the corner on.
    EXPECT_TRUE(near(img.pixelColor(100, 140), 255, 255, 255)) << img.pixelColor(100, 140).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(2, 42), 0, 0, 0)) << img.pixelColor(2, 42).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(135, 140), 128, 128, 128)) << img.pixelColor(135, 140).name().toStdString();
    // From transparent to blue over red: the red shows, with no grey on the way.
    EXPECT_TRUE(near(img.pixelColor(1, 260), 255, 0, 0)) << img.pixelColor(1, 260).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(200, 260), 128, 0, 128)) << img.pixelColor(200, 260).name().toStdString();
    // background-size makes a tile that repeats: stripes of 10 px.
    for (int y : {285, 305})
        EXPECT_EQ(img.pixel(200, y), kRed) << y;
    for (int y : {295, 315})
        EXPECT_EQ(img.pixel(200, y), kBlue) << y;
    // A later rule's plain background replaces the gradient.
    EXPECT_EQ(img.pixel(200, 340), kGreen);
}

TEST(RenderTemplates, MediaQueriesAreAnsweredForTheWindowAtEveryZoom)
{
    // Each row is green when its rules are answered as a 640 px desktop browser answers
    // them, red otherwise.
    const char* const rows[] = {
        "@media (prefers-color-scheme: dark) { .r0 { background: #ff0000 } }",
        "@media only screen and (-webkit-min-device-pixel-ratio: 2), (min-resolution: 192dpi) { .r1 { background: #ff0000 } }",
        ".r2 { background: #ff0000 } @media (min-width: 40em) { .r2 { background: #00ff00 } }",
        ".r3 { background: #ff0000 } @media only screen and (max-width: 640px) { .r3 { background: #00ff00 } }",
        "@media print and (min-width: 0) { .r4 { background: #ff0000 } }",
        ".r5 { background: #ff0000 } @media screen and (orientation: portrait) { .r5 { background: #00ff00 } }",
        "@media (max-device-width: 480px) { .r6 { background: #ff0000 } }",
    };
    const int count = int(std::size(rows));
    QByteArray html = "<!DOCTYPE html><html><head><style>div { height: 10px; background: #00ff00 }";
    for (const char* rule : rows)
        html += QByteArray("\n") + rule;
    // Media lists of <style> and <link>.
    html += ".r8, .r9 { background: #ff0000 }</style>"
            "<style media=\"(hover: hover)\">.r7 { background: #ff0000 }</style>"
            "<style media=\"screen and (min-width: 600px)\">.r8 { background: #00ff00 }</style>"
            "<link rel=\"stylesheet\" href=\"wide.css\" media=\"(min-width: 600px)\">"
            "<link rel=\"stylesheet\" href=\"print.css\" media=\"print\">";
    html += "</head><body style=\"margin:0\">";
    for (int i = 0; i < count + 4; ++i)
        html += "<div class=\"r" + QByteArray::number(i) + "\"></div>";
    html += "</body></html>";
    for (int scale : {1, 2}) {
        Page page;
        for (const auto& [name, css] : {std::pair{"wide.css", ".r9 { background: #00ff00 }"},
                                        std::pair{"print.css", ".r10 { background: #ff0000 }"}}) {
            QFile f(page.path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(css);
        }
        const QImage img = page.render(html, scale);
        for (int i = 0; i < count + 4; ++i)
            EXPECT_EQ(img.pixel(320, i * 10 + 5), kGreen) << "row " << i << " at zoom " << scale;
    }
}

TEST(RenderTemplates, PictureThatCannotBeShownIsABoxWithTheBrokenSymbol)
{
    // A sized picture without alternative text: a light grey frame and, 2 px inside it, the
    // symbol (a sheet with its top right corner folded away and its lower right corner
    // torn off, sky above a green hill); nothing else.
    for (int scale : {1, 2}) {
        Page page;
        const QImage img = page.render("<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"https://example.com/a.png\" "
                                       "width=\"200\" height=\"80\"></body></html>",
                                       scale);
        EXPECT_EQ(img.pixel(100, 0), qRgb(192, 192, 192)) << scale;
        EXPECT_EQ(img.pixel(199, 40), qRgb(192, 192, 192)) << scale;
        EXPECT_EQ(img.pixel(100, 79), qRgb(192, 192, 192)) << scale;
        const QPoint symbol(2, 2);
        EXPECT_EQ(img.pixel(symbol + QPoint(15, 0)), kWhite) << "folded corner at zoom " << scale;
        EXPECT_EQ(img.pixel(symbol + QPoint(10, 13)), kWhite) << "torn corner at zoom " << scale;
        const QColor sky = img.pixelColor(symbol + QPoint(3, 7)), hill = img.pixelColor(symbol + QPoint(3, 14));
        EXPECT_TRUE(sky.blue() > 230 && sky.red() < 215) << "sky at zoom " << scale;
        EXPECT_TRUE(hill.green() > 150 && hill.red() < 130) << "hill at zoom " << scale;
        EXPECT_EQ(countPixels(img, QRect(30, 30, 160, 40), [](QRgb c) { return c != kWhite; }), 0);
    }
}

TEST(RenderTemplates, TopMarginCollapsesThroughNestedBlocksOnce)
{
    // A first child's top margin passes through every block above it without border or
    // padding and counts once; the block after them follows without a gap.
    struct Case { const char* name; const char* body; int redTop; int blueTop; };
    const Case cases[] = {
        {"table in <center>",
         "<center><table width=\"200\" cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#ff0000\" "
         "style=\"margin-top:16px\"><tr><td height=\"40\"></td></tr></table></center>"
         "<div style=\"height:10px;background:#0000ff\"></div>",
         16, 56},
        {"three blocks deep",
         "<div><div><div style=\"margin-top:16px;height:40px;background:#ff0000\"></div></div></div>"
         "<div style=\"height:10px;background:#0000ff\"></div>",
         16, 56},
        {"the larger of two margins",
         "<div style=\"margin-top:10px\"><div style=\"margin-top:16px;height:40px;background:#ff0000\"></div></div>"
         "<div style=\"height:10px;background:#0000ff\"></div>",
         16, 56},
        {"padding stops it",
         "<div style=\"padding-top:1px\"><div><div style=\"margin-top:16px;height:40px;background:#ff0000\">"
         "</div></div></div><div style=\"height:10px;background:#0000ff\"></div>",
         17, 57},
    };
    for (const Case& c : cases)
        for (int scale : {1, 2}) {
            Page page;
            const QImage img = page.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0\">") + c.body
                                               + "</body></html>",
                                           scale);
            EXPECT_EQ(runStarts(img, 320, [](QRgb p) { return p == kRed; }), std::vector<int>{c.redTop})
                << c.name << " at zoom " << scale;
            EXPECT_EQ(runStarts(img, 320, [](QRgb p) { return p == kBlue; }), std::vector<int>{c.blueTop})
                << c.name << " at zoom " << scale;
        }

    // <center> still centres a table whose own margin is only at its top.
    Page page;
    const QImage img = page.render("<!DOCTYPE html><html><body style=\"margin:0\"><center><table width=\"200\" "
                                   "cellspacing=\"0\" bgcolor=\"#ff0000\" style=\"margin-top:16px\"><tr><td height=\"40\">"
                                   "</td></tr></table></center></body></html>");
    expectCentredRedBar(img, 30);
}

TEST(RenderTemplates, AlternativeTextFollowsTheInheritedAlignment)
{
    // A block picture of 300 x 100 that cannot be shown, in a 400 px block: its symbol and
    // text form one line of the box, placed as the surrounding text-align says.
    for (const char* align : {"left", "center", "right"}) {
        Page page;
        const QImage img = page.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0; font: 13px Arial\">"
                                                  "<div style=\"width:400px; text-align:")
                                       + align
                                       + "\"><img src=\"missing.png\" alt=\"Linen shirt\" width=\"300\" height=\"100\" "
                                         "style=\"display:block\"></div></body></html>");
        int first = -1, last = -1;
        for (int x = 0; x < 400; ++x)
            if (countPixels(img, QRect(x, 0, 1, 20), [](QRgb p) { return p != kWhite; })) {
                if (first < 0)
                    first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << align;
        EXPECT_GT(last - first, 40) << align; // the symbol and both words
        const int leftRoom = first, rightRoom = 299 - last;
        if (std::strcmp(align, "left") == 0)
            EXPECT_LE(leftRoom, 1);
        else if (std::strcmp(align, "center") == 0)
            EXPECT_NEAR(leftRoom, rightRoom, 3);
        else
            EXPECT_LE(rightRoom, 3);
        EXPECT_EQ(countPixels(img, QRect(300, 0, 100, 100), [](QRgb p) { return p != kWhite; }), 0) << align;
    }

    // Without text, the framed symbol stays in the top left corner.
    Page page;
    const QImage img = page.render("<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"width:400px; "
                                   "text-align:center\"><img src=\"missing.png\" width=\"300\" height=\"100\" "
                                   "style=\"display:block\"></div></body></html>");
    EXPECT_GT(countPixels(img, QRect(2, 2, 18, 18), [](QRgb p) { return p != kWhite; }), 0);
    EXPECT_EQ(countPixels(img, QRect(30, 5, 260, 90), [](QRgb p) { return p != kWhite; }), 0);
}

TEST(RenderTemplates, InlineBlockColumnsInAnInlineBlockKeepTheirRowHeight)
{
    // Builder-made column groups: an inline-block wrapper holding inline-block columns 100 px
    // tall. Whatever the columns' vertical-align, the wrapper's line is as tall as they
    // are, and the block after it follows at once (it came a column's height lower).
    const QByteArray column = "<div style=\"display:inline-block; width:33%; vertical-align:ALIGN\">"
                              "<div style=\"height:100px; background:#ff0000\"></div></div>";
    // On the baseline, the columns (no text: their bottom edge is their baseline) leave the
    // room below it of the wrapper's 16 px text.
    struct Case { const char* name; const char* wrapper; const char* align; int height; };
    const Case cases[] = {
        {"top, in a font-size 0 group", "font-size:0; line-height:0; width:100%", "top", 100},
        {"top, with text around", "font: 16px Arial", "top", 100},
        {"middle", "font-size:0; line-height:0; width:100%", "middle", 100},
        {"baseline", "font: 16px Arial", "baseline", 104},
    };
    for (const Case& c : cases) {
        QByteArray columns;
        for (int i = 0; i < 3; ++i)
            columns += QByteArray(column).replace("ALIGN", c.align);
        Page page;
        const QImage img = page.render(QByteArray("<!DOCTYPE html><html><body style=\"margin:0\">"
                                                  "<div style=\"font-size:0; background:#0000ff\">"
                                                  "<div style=\"display:inline-block; ")
                                       + c.wrapper + "\">" + columns
                                       + "</div></div><div style=\"height:10px; background:#00ff00\"></div></body></html>");
        const std::vector<int> green = runStarts(img, 636, [](QRgb p) { return p == kGreen; });
        ASSERT_EQ(green.size(), 1u) << c.name;
        EXPECT_NEAR(green[0], c.height, 1) << c.name;
    }
}

TEST(RenderTemplates, CellContentTallerThanItsHeightMakesTheRowTaller)
{
    // A hero cell of height 120 with 100 px of padding above and below and 141 px of
    // content: the row is as tall as the content needs, in either mode, and what follows
    // comes after it instead of under the content.
    for (const char* doctype : {"<!DOCTYPE html>", ""}) {
        Page page;
        const QImage img = page.render(
            QByteArray(doctype)
            + "<html><body style=\"margin:0\"><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>"
              "<td height=\"120\" style=\"padding:100px 0; height:120px; background:#0000ff\">"
              "<div style=\"height:141px; background:#ff0000\"></div></td></tr></table>"
              "<div style=\"height:10px; background:#00ff00\"></div></body></html>");
        EXPECT_EQ(runStarts(img, 320, [](QRgb p) { return p == kRed; }), std::vector<int>{100}) << doctype;
        EXPECT_EQ(runStarts(img, 320, [](QRgb p) { return p == kGreen; }), std::vector<int>{341}) << doctype;
    }
}

TEST(RenderTemplates, CellPaddingComesOnTopOfItsWidth)
{
    // A sidebar cell of width 180 with 8 px of padding (or 6 px and a 2 px border) takes
    // 196 px of its row, in either mode; the column beside it starts there.
    struct Case { const char* name; const char* table; const char* cell; };
    const Case cases[] = {
        {"cellpadding", "cellpadding=\"8\"", ""},
        {"padding and border", "cellpadding=\"0\"", " style=\"padding:6px; border:2px solid #ff0000\""},
    };
    for (const Case& c : cases)
        for (const char* doctype : {"<!DOCTYPE html>", ""}) {
            Page page;
            const QImage img = page.render(QByteArray(doctype) + "<html><body style=\"margin:0\"><table width=\"100%\" "
                                           + c.table + " cellspacing=\"0\"><tr><td width=\"180\" bgcolor=\"#ff0000\""
                                           + c.cell + ">Links</td><td bgcolor=\"#0000ff\">News</td></tr></table>"
                                                      "</body></html>");
            EXPECT_EQ(img.pixel(194, 4), kRed) << c.name << " " << doctype;
            EXPECT_EQ(img.pixel(197, 4), kBlue) << c.name << " " << doctype;
        }
}
