// Picture compositing on small fixtures: the see-through copy and the silhouette.
#include "ButtonExFixtures.h"
#include "controls/buttonex/PictureCompositing.h"
#include "platform/gdi/Draw.h"
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::gdi;
using qb::buttonex::BlitMasked;
using qb::buttonex::DrawSilhouette;

namespace {

// Four distinct colours; only kSeeThrough is passed as the key BlitMasked leaves out.
constexpr ColorRef kSeeThrough = 0xFF0000, kBackground = 0x336699, kInk = 0x00AA00, kRed = 0x0000FF;

// A surface exactly the image's size with the picture drawn at its origin, the source for the
// blits below.
Surface pictureSurface(const QImage& img)
{
    Surface s(img.width(), img.height());
    s.drawPicture(Picture(img));
    return s;
}

// Counts pixels that equal c exactly, read one by one through GetPixel.
int count(const Surface& s, ColorRef c)
{
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            n += GetPixel(s.dc(), x, y) == c;
    return n;
}

} // namespace

// A 4x3 picture goes to (2,1) of an 8x6 surface, so painted counts are 0 or all 12 pixels and the
// rest of the 48 stay background; the third case shows the key match is exact, not near.
TEST(BlitMasked, SeeThroughColourIsExact)
{
    struct Case {
        const char* what;
        ColorRef pictureColour;
        int painted;
    } cases[] = {
        {"every pixel see-through draws nothing", kSeeThrough, 0},
        {"no see-through pixel copies the whole rectangle", kInk, 12},
        {"one unit off in one channel is painted", kSeeThrough - 0x010000, 12},
    };
    for (const Case& c : cases) {
        Surface picture = pictureSurface(test::solidImage(4, 3, c.pictureColour));
        Surface dest(8, 6, kBackground);
        BlitMasked(dest.dc(), picture, {2, 1}, {0, 0}, 4, 3, kSeeThrough);
        EXPECT_EQ(count(dest, c.pictureColour), c.painted) << c.what;
        EXPECT_EQ(count(dest, kBackground), 48 - c.painted) << c.what;
        // The source's background colour is handed back.
        EXPECT_EQ(picture.dc().bkColor, resolve(systemColor(COLOR_BTNFACE)));
    }
}

// The red pixel under a see-through part of the picture survives, while the one ink pixel lands at
// (1,1)+(1,1)=(2,2); of 25 pixels, 23 stay background.
TEST(BlitMasked, KeepsTheBackgroundUnderSeeThroughPixelsOfAMixedPicture)
{
    QImage img = test::solidImage(3, 3, kSeeThrough);
    img.setPixel(1, 1, toQRgb(kInk));
    Surface picture = pictureSurface(img);
    Surface dest(5, 5, kBackground);
    FillRect(dest.dc(), Rect{1, 1, 2, 2}, kRed); // something already drawn under the picture
    BlitMasked(dest.dc(), picture, {1, 1}, {0, 0}, 3, 3, kSeeThrough);
    EXPECT_EQ(GetPixel(dest.dc(), 2, 2), kInk);
    EXPECT_EQ(GetPixel(dest.dc(), 1, 1), kRed);
    EXPECT_EQ(count(dest, kBackground), 23);
}

// The top row and the inner pixel at (3,3) equal the top-left and stay unpainted: 30 pixels less 6
// in the top row and 1 inside leaves 23 red, and the picture's (3,3) lands at (5,5) of the
// destination.
TEST(DrawSilhouette, PaintsEveryPixelUnlikeTheTopLeftInTheColour)
{
    // Background taken from the top-left pixel, and one inner pixel of that colour.
    QImage img = test::solidImage(6, 5, kInk);
    for (int x = 0; x < 6; ++x)
        img.setPixel(x, 0, toQRgb(kBackground));
    img.setPixel(3, 3, toQRgb(kBackground));
    Surface picture = pictureSurface(img);
    Surface dest(10, 10, 0xFFFFFF);
    Surface mask(81, 33), colour(81, 33);
    EXPECT_FALSE(DrawSilhouette(picture, dest, mask, colour, kRed, 2, 2, {0, 0}, 6, 5, false));
    // Black button text: the silhouette is the colour itself.
    EXPECT_EQ(count(dest, kRed), 6 * 4 - 1);
    EXPECT_EQ(GetPixel(dest.dc(), 2 + 3, 2 + 3), 0xFFFFFFu); // the inner background pixel stays
    EXPECT_EQ(GetPixel(dest.dc(), 2, 2), 0xFFFFFFu);         // the top row is background
    EXPECT_EQ(GetPixel(dest.dc(), 2, 3), kRed);
}

// A 100x40 picture silhouetted through 81x33 scratch surfaces paints only 81x33 pixels less the
// top-left one, ending at (80,32); BlitMasked has no such limit and copies all 4000 pixels but the
// one background pixel.
TEST(DrawSilhouette, IsCutAtTheScratchSurfacesButThePlainCopyIsNot)
{
    QImage img = test::solidImage(100, 40, kInk);
    img.setPixel(0, 0, toQRgb(kBackground));
    Surface picture = pictureSurface(img);
    Surface mask(81, 33), colour(81, 33);
    Surface dest(120, 50, 0xFFFFFF);
    DrawSilhouette(picture, dest, mask, colour, kRed, 0, 0, {0, 0}, 100, 40, false);
    EXPECT_EQ(count(dest, kRed), 81 * 33 - 1);
    EXPECT_EQ(GetPixel(dest.dc(), 80, 32), kRed);
    EXPECT_EQ(GetPixel(dest.dc(), 81, 10), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dest.dc(), 10, 33), 0xFFFFFFu);

    Surface plain(120, 50, 0xFFFFFF);
    BlitMasked(plain.dc(), picture, {0, 0}, {0, 0}, 100, 40, kSeeThrough);
    EXPECT_EQ(count(plain, kInk), 100 * 40 - 1);
}
