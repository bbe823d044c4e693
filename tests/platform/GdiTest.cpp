// The drawing layer on small bitmaps: raster copies and their colour/monochrome rules, edges,
// the focus rectangle, lines and text.
#include "platform/gdi/BitBlt.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/Font.h"
#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace qb::gdi;

namespace {

constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// A memory context with a w by h colour bitmap, filled with one colour so the tests can read back
// exact values.
DcPtr colourDc(int w, int h, ColorRef fill)
{
    DcPtr dc = CreateCompatibleDC(nullptr);
    SelectObject(*dc, Bitmap::colour(w, h));
    FillRect(*dc, Rect{0, 0, w, h}, fill);
    return dc;
}

// CreateBitmap gives a one-bit bitmap; the tests below show that each of its pixels starts as 1
// and reads back as white.
DcPtr monoDc(int w, int h)
{
    DcPtr dc = CreateCompatibleDC(nullptr);
    SelectObject(*dc, CreateBitmap(w, h));
    return dc;
}

// Counts matches over every pixel of the selected bitmap; tests use it for area checks.
int countColour(const DeviceContext& dc, ColorRef c)
{
    int n = 0;
    for (int y = 0; y < dc.bitmap->height(); ++y)
        for (int x = 0; x < dc.bitmap->width(); ++x)
            n += GetPixel(dc, x, y) == c;
    return n;
}

} // namespace

TEST(BitBlt, ColourToMonoMarksTheSourceBackgroundAsOne)
{
    DcPtr src = colourDc(3, 1, kRed);
    FillRect(*src, Rect{1, 0, 2, 1}, kGreen);
    // Only pixels equal to the source's background colour become 1 (white); here that is the green
    // pixel at x 1, and the red ones become 0.
    SetBkColor(*src, kGreen);
    DcPtr mask = monoDc(3, 1);
    ASSERT_TRUE(BitBlt(*mask, 0, 0, 3, 1, *src, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(*mask, 0, 0), 0u);
    EXPECT_EQ(GetPixel(*mask, 1, 0), kWhite);
    EXPECT_EQ(GetPixel(*mask, 2, 0), 0u);
}

TEST(BitBlt, MonoToColourTakesTheDestinationsTextAndBackground)
{
    DcPtr mask = monoDc(2, 1);
    mask->bitmap->bits(0)[0] = 0; // bit 1 stays 1
    DcPtr dest = colourDc(2, 1, 0);
    SetTextColor(*dest, kRed);
    SetBkColor(*dest, kBlue);
    // A 0 bit takes the destination's text colour and a 1 bit takes its background colour, so x 0
    // turns red and x 1 turns blue.
    ASSERT_TRUE(BitBlt(*dest, 0, 0, 2, 1, *mask, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(*dest, 0, 0), kRed);
    EXPECT_EQ(GetPixel(*dest, 1, 0), kBlue);
    // A mask ANDed into a default memory context (black text, white background) blackens
    // where the mask is 0 and keeps where it is 1.
    DcPtr plain = CreateCompatibleDC(nullptr);
    SelectObject(*plain, Bitmap::colour(2, 1));
    FillRect(*plain, Rect{0, 0, 2, 1}, 0x123456);
    // The mask is expanded with black text and a white background before the AND: 0 becomes black,
    // which gives 0; 1 becomes white, which leaves 0x123456.
    BitBlt(*plain, 0, 0, 2, 1, *mask, 0, 0, SRCAND);
    EXPECT_EQ(GetPixel(*plain, 0, 0), 0u);
    EXPECT_EQ(GetPixel(*plain, 1, 0), 0x123456u);
}

TEST(BitBlt, RasterOperationsCombinePixels)
{
    struct Case {
        std::uint32_t rop;
        ColorRef expected;
    } cases[] = {{SRCCOPY, 0x0F0F0F}, {SRCAND, 0x0F0000 & 0x0F0F0F}, {SRCINVERT, 0x0F0000 ^ 0x0F0F0F},
                 {NOTSRCCOPY, 0xF0F0F0}};
    for (const Case& c : cases) {
        DcPtr src = colourDc(1, 1, 0x0F0F0F);
        DcPtr dst = colourDc(1, 1, 0x0F0000);
        ASSERT_TRUE(BitBlt(*dst, 0, 0, 1, 1, *src, 0, 0, c.rop));
        EXPECT_EQ(GetPixel(*dst, 0, 0), c.expected) << std::hex << c.rop;
    }
    // Both fresh bitmaps read 1: NOTSRCCOPY writes 0 into a, then SRCINVERT gives 0 xor 1 = 1,
    // which is white.
    DcPtr a = monoDc(1, 1), b = monoDc(1, 1);
    BitBlt(*a, 0, 0, 1, 1, *b, 0, 0, NOTSRCCOPY);
    EXPECT_EQ(GetPixel(*a, 0, 0), 0u);
    BitBlt(*a, 0, 0, 1, 1, *b, 0, 0, SRCINVERT);
    EXPECT_EQ(GetPixel(*a, 0, 0), kWhite);
}

TEST(BitBlt, ClipsToBothBitmapsAndLeavesTheRest)
{
    DcPtr src = colourDc(2, 2, kRed);
    DcPtr dst = colourDc(4, 4, kBlue);
    // The 4 by 4 request is cut to the 2 by 2 source, so exactly 4 red pixels land, from (1,1) to
    // (2,2), and (3,3) stays blue.
    ASSERT_TRUE(BitBlt(*dst, 1, 1, 4, 4, *src, 0, 0, SRCCOPY)); // source only 2 x 2
    EXPECT_EQ(countColour(*dst, kRed), 4);
    EXPECT_EQ(GetPixel(*dst, 1, 1), kRed);
    EXPECT_EQ(GetPixel(*dst, 3, 3), kBlue);
    // A copy partly off the bitmap still succeeds; only source pixel (1,1) lands, at destination
    // (0,0).
    EXPECT_TRUE(BitBlt(*dst, -1, -1, 2, 2, *src, 0, 0, SRCCOPY)); // only (0, 0) lands
    EXPECT_EQ(GetPixel(*dst, 0, 0), kRed);
    EXPECT_FALSE(BitBlt(*dst, 0, 0, 1, 1, *src, 0, 0, 0x00AA0029)); // unknown operation
    // A pixel outside the bitmap reads as CLR_INVALID.
    EXPECT_EQ(GetPixel(*dst, 9, 9), CLR_INVALID);
}

TEST(DrawEdge, BandsTheirColoursAndAdjust)
{
    const ColorRef light = GetSysColor(COLOR_3DLIGHT), hi = GetSysColor(COLOR_BTNHIGHLIGHT);
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    const ColorRef face = 0x010203;
    // Each case gives the colours of the outer and inner rings at top-left and bottom-right, and
    // how far BF_ADJUST shrinks the rectangle. Two-band EDGE values move it by 2. A single BDR
    // band moves it by 1 and leaves the inner ring at face. BF_MONO draws black. BF_FLAT shades
    // both sides with shadow, and without BF_ADJUST it moves nothing.
    struct Case {
        unsigned edge, flags;
        ColorRef outerTL, outerBR, innerTL, innerBR;
        int adjust;
    } cases[] = {
        {EDGE_RAISED, BF_RECT | BF_ADJUST, light, dark, hi, shadow, 2},
        {EDGE_SUNKEN, BF_RECT | BF_ADJUST, shadow, hi, dark, light, 2},
        {EDGE_BUMP, BF_RECT | BF_ADJUST, light, dark, dark, light, 2},
        {EDGE_ETCHED, BF_RECT | BF_ADJUST, shadow, hi, hi, shadow, 2},
        {BDR_RAISEDINNER, BF_RECT | BF_ADJUST, hi, shadow, face, face, 1},
        {BDR_SUNKENOUTER, BF_RECT | BF_ADJUST, shadow, hi, face, face, 1},
        {BDR_OUTER, BF_RECT | BF_ADJUST | BF_MONO, 0, 0, face, face, 1},
        {BDR_SUNKENOUTER, BF_RECT | BF_FLAT, shadow, shadow, face, face, 0},
    };
    for (const Case& c : cases) {
        // On a 10 by 8 rectangle the outer corner is (9,7), the inner one is (8,6), and (4,4) lies
        // inside both rings.
        DcPtr dc = colourDc(10, 8, face);
        Rect r{0, 0, 10, 8};
        ASSERT_TRUE(DrawEdge(*dc, r, c.edge, c.flags));
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " flags " << c.flags);
        EXPECT_EQ(GetPixel(*dc, 0, 0), c.outerTL);
        EXPECT_EQ(GetPixel(*dc, 9, 7), c.outerBR);
        EXPECT_EQ(GetPixel(*dc, 9, 0), c.outerBR); // the bottom-right band owns that corner
        EXPECT_EQ(GetPixel(*dc, 1, 1), c.innerTL);
        EXPECT_EQ(GetPixel(*dc, 8, 6), c.innerBR);
        EXPECT_EQ(GetPixel(*dc, 4, 4), face);
        EXPECT_EQ(r, (Rect{c.adjust, c.adjust, 10 - c.adjust, 8 - c.adjust}));
    }
}

TEST(DrawFocusRect, DotsByInversionAndTwiceRemovesThem)
{
    DcPtr dc = colourDc(8, 6, 0x336699);
    // A deep copy, so drawing into the bitmap later cannot change the reference image.
    const QImage before = dc->bitmap->image().copy();
    ASSERT_TRUE(DrawFocusRect(*dc, Rect{1, 1, 7, 5}));
    // Dots invert against white on every other pixel from the corner: (1,1) and (3,1) flip, (2,1)
    // does not.
    EXPECT_EQ(GetPixel(*dc, 1, 1), 0x336699u ^ 0xFFFFFF);
    EXPECT_EQ(GetPixel(*dc, 2, 1), 0x336699u); // dotted
    EXPECT_EQ(GetPixel(*dc, 3, 1), 0x336699u ^ 0xFFFFFF);
    EXPECT_EQ(GetPixel(*dc, 0, 0), 0x336699u); // outside untouched
    EXPECT_EQ(GetPixel(*dc, 3, 3), 0x336699u); // inside untouched
    DrawFocusRect(*dc, Rect{1, 1, 7, 5});
    // XOR twice restores every pixel, which is how a focus rectangle is erased.
    EXPECT_EQ(dc->bitmap->image(), before);
}

TEST(DrawLine, LeavesOutTheEndPoint)
{
    DcPtr dc = colourDc(6, 3, 0);
    DrawLine(*dc, 0, 1, 5, 1, kRed);
    // A line from x 0 to x 5 sets x 0 to 4, five pixels.
    EXPECT_EQ(countColour(*dc, kRed), 5);
    EXPECT_EQ(GetPixel(*dc, 5, 1), 0u);
    DrawLine(*dc, 2, 0, 2, 0, kGreen); // zero length: nothing
    EXPECT_EQ(countColour(*dc, kGreen), 0);
}

TEST(Text, PrefixTextShowsOneAmpersandAndMarksTheKey)
{
    struct Case {
        const char* text;
        const char* shown;
        QList<int> underlined;
    } cases[] = {{"&Exit", "Exit", {0}}, {"Save && Exit", "Save & Exit", {}}, {"A&&B&C", "A&BC", {3}},
                 {"End&", "End", {}}, {"Plain", "Plain", {}}};
    for (const Case& c : cases) {
        const PrefixText p = parsePrefixText(QString::fromLatin1(c.text));
        EXPECT_EQ(p.shown, QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(p.underlined, c.underlined) << c.text;
    }
}

TEST(Text, DrawStateUnderlinesEmbossesAndAligns)
{
    Surface s(80, 24, kWhite, 0);
    s.setFont(FontDescription{}.toQFont());
    const QSize extent = TextExtent(s.dc(), QStringLiteral("Exit"));
    ASSERT_GT(extent.width(), 0);
    ASSERT_GT(extent.height(), 0);

    // The underline: a row under the first letter only.
    ASSERT_TRUE(DrawState(s.dc(), QStringLiteral("&Exit"), 2, 2, 0, 0, DST_PREFIXTEXT));
    Surface plain(80, 24, kWhite, 0);
    plain.setFont(s.font());
    DrawState(plain.dc(), QStringLiteral("Exit"), 2, 2, 0, 0, DST_PREFIXTEXT);
    QList<QPoint> extra;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            if (GetPixel(s.dc(), x, y) != GetPixel(plain.dc(), x, y))
                extra.append({x, y});
    ASSERT_FALSE(extra.isEmpty());
    const int underlineY = extra.first().y();
    const int eWidth = TextExtent(s.dc(), QStringLiteral("E")).width();
    for (const QPoint& p : extra) {
        EXPECT_EQ(p.y(), underlineY);
        EXPECT_LT(p.x(), 2 + eWidth);
    }
    EXPECT_GT(underlineY, 2 + QFontMetrics(s.font()).ascent() - 1);

    // Embossed: highlight and shadow, no text colour.
    Surface e(80, 24, systemColor(COLOR_BTNFACE), kRed);
    e.setFont(s.font());
    // The surface's fourth argument is red here, so no red pixel may show: disabled text is drawn
    // only in highlight and shadow.
    DrawState(e.dc(), QStringLiteral("Exit"), 2, 2, 0, 0, DST_PREFIXTEXT | DSS_DISABLED);
    EXPECT_GT(countColour(e.dc(), GetSysColor(COLOR_BTNSHADOW)), 0);
    EXPECT_GT(countColour(e.dc(), GetSysColor(COLOR_BTNHIGHLIGHT)), 0);
    EXPECT_EQ(countColour(e.dc(), kRed), 0);

    // Right-aligned in a given width.
    Surface r(80, 24, kWhite, 0);
    r.setFont(s.font());
    // With x 0, a width of 70 and DSS_RIGHT, the leftmost black pixel must be no further left than
    // 70 less the text width, with one pixel of slack.
    DrawState(r.dc(), QStringLiteral("Exit"), 0, 2, 70, 0, DST_PREFIXTEXT | DSS_RIGHT);
    int leftmost = 80;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            if (GetPixel(r.dc(), x, y) == 0)
                leftmost = std::min(leftmost, x);
    EXPECT_GE(leftmost, 70 - extent.width() - 1);
}

TEST(Surface, BackColourClearsAndSeeThroughLeavesNothing)
{
    Surface s(4, 3);
    // A new surface is filled with the button-face colour.
    EXPECT_EQ(GetPixel(s.dc(), 1, 1), GetSysColor(COLOR_BTNFACE));
    FillRect(s.dc(), Rect{0, 0, 4, 3}, kRed);
    // setBackColor repaints the surface and also sets the context's background colour.
    s.setBackColor(kGreen);
    EXPECT_EQ(GetPixel(s.dc(), 1, 1), kGreen);
    EXPECT_EQ(s.dc().bkColor, kGreen);
    s.setSeeThrough(true);
    // When see-through, Cls clears to alpha 0, and anything drawn afterwards is fully opaque.
    s.Cls();
    EXPECT_EQ(qAlpha(s.image().pixel(1, 1)), 0);
    FillRect(s.dc(), Rect{0, 0, 1, 1}, kRed);
    EXPECT_EQ(qAlpha(s.image().pixel(0, 0)), 255);
}
