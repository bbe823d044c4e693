#include "smallwindows/RegionFromBitmap.h"

namespace qb {

namespace {

std::uint32_t colorRef(QRgb c) { return std::uint32_t(qBlue(c)) << 16 | std::uint32_t(qGreen(c)) << 8 | qRed(c); }

} // namespace

std::vector<QRect> OpaqueRuns(const QImage& picture, std::int32_t& transColor)
{
    if (picture.isNull())
        return {};
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    if (transColor < 1)
        transColor = std::int32_t(colorRef(img.pixel(0, 0)));
    const auto cut = std::uint32_t(transColor);

    std::vector<QRect> runs;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int x = 0;
        while (x < w) {
            while (x < w && colorRef(row[x]) == cut)
                ++x;
            if (x == w)
                break;
            const int start = x;
            while (x < w && colorRef(row[x]) != cut)
                ++x;
            runs.emplace_back(start, y, x - start, 1);
        }
    }
    return runs;
}

QRegion RegionFromBitmap(const QImage& picture, std::int32_t& transColor)
{
    const std::vector<QRect> runs = OpaqueRuns(picture, transColor);
    // The runs are already in the banded order a region keeps (y, then x, not touching), so
    // they are taken as they are instead of through one union per run.
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

} // namespace qb
