// The shape cut from a picture: runs of the pixels that are not of the cut colour, row by
// row, on small pictures drawn from text, and on the splash picture itself.
#include "tests/support/TempPrefix.h"
#include "smallwindows/RegionFromBitmap.h"
#include <QFile>
#include <gtest/gtest.h>

using namespace qb;

namespace {

constexpr std::int32_t kLightBlue = 0xFDEAD3; // 0x00BBGGRR

// One character per pixel: '.' light blue, 'k' black, 'w' white, 'r' red.
QImage picture(const std::vector<const char*>& rows)
{
    QImage img(int(std::strlen(rows[0])), int(rows.size()), QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            switch (rows[std::size_t(y)][x]) {
            case '.': img.setPixel(x, y, qRgb(211, 234, 253)); break;
            case 'k': img.setPixel(x, y, qRgb(0, 0, 0)); break;
            case 'w': img.setPixel(x, y, qRgb(255, 255, 255)); break;
            default: img.setPixel(x, y, qRgb(255, 0, 0)); break;
            }
        }
    return img;
}

std::vector<QRect> runs(const QImage& img, std::int32_t cut)
{
    return OpaqueRuns(img, cut);
}

} // namespace

struct RunsCase {
    const char* name;
    std::vector<const char*> rows;
    std::int32_t cut;
    std::vector<QRect> expected;
};

class OpaqueRunsTable : public ::testing::TestWithParam<RunsCase> {};

TEST_P(OpaqueRunsTable, RowsOfMaximalRuns)
{
    const RunsCase& c = GetParam();
    EXPECT_EQ(runs(picture(c.rows), c.cut), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, OpaqueRunsTable,
    ::testing::Values(
        // Nothing of the cut colour: one run per row over the whole width, a rectangle.
        RunsCase{"NoCutColour", {"rrkw", "wwww"}, kLightBlue, {QRect(0, 0, 4, 1), QRect(0, 1, 4, 1)}},
        // Everything of the cut colour: no run at all.
        RunsCase{"AllCutColour", {"...", "..."}, kLightBlue, {}},
        // A row that ends in a kept pixel: its last run ends at the width.
        RunsCase{"RowEndsKept", {".r.rr", "r...."}, kLightBlue, {QRect(1, 0, 1, 1), QRect(3, 0, 2, 1), QRect(0, 1, 1, 1)}},
        // 0 cannot name black: it means the colour of the top-left pixel, here white.
        RunsCase{"ZeroIsTopLeft", {"wkkw", "kwwk"}, 0, {QRect(1, 0, 2, 1), QRect(0, 1, 1, 1), QRect(3, 1, 1, 1)}},
        // So does any value below 1.
        RunsCase{"NegativeIsTopLeft", {"rr.", "..."}, -1, {QRect(2, 0, 1, 1), QRect(0, 1, 3, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionFromBitmap, TopLeftColourIsWrittenBackAndRegionHoldsExactlyTheKeptPixels)
{
    const QImage img = picture({"k..r", ".rr.", "rrrr", "...."});
    std::int32_t cut = 0;
    const QRegion region = RegionFromBitmap(img, cut);
    EXPECT_EQ(cut, 0); // the top-left pixel is black: 0 read back
    // Black cut away, everything else kept: the light blue too.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), img.pixel(x, y) != qRgb(0, 0, 0)) << x << "," << y;

    std::int32_t explicitCut = kLightBlue;
    EXPECT_TRUE(RegionFromBitmap(picture({"...", "..."}), explicitCut).isEmpty());
    EXPECT_EQ(explicitCut, kLightBlue);
}

TEST(RegionFromBitmap, SplashPictureIsTheArrowOnly)
{
    const QString path = qbtest::sourcePath(QStringLiteral("assets/splash.bmp"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(30);
    ASSERT_EQ(header.left(2), "BM");
    EXPECT_EQ(quint8(header[28]), 24) << "bits per pixel";

    const QImage img(path);
    ASSERT_EQ(img.size(), QSize(266, 144));
    std::int32_t cut = 0;
    const std::vector<QRect> arrow = OpaqueRuns(img, cut);
    EXPECT_EQ(cut, kLightBlue);
    EXPECT_EQ(arrow.size(), 126u);

    const QRegion region = RegionFromBitmap(img, cut);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(region.contains(QPoint(x, y)), img.pixel(x, y) != qRgb(211, 234, 253)) << x << "," << y;
}
