#pragma once
// The shape of a picture without its background: what a window cut to that picture shows.
#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <vector>

namespace qb {

// Every maximal run of a row's pixels that are not of the cut colour, as a rectangle one
// pixel high; rows top to bottom, runs left to right. transColor is 0x00BBGGRR; a value
// below 1 (black included) stands for the colour of the top-left pixel, which is then
// written back into it. Colours compare exactly.
std::vector<QRect> OpaqueRuns(const QImage& picture, std::int32_t& transColor);

// The union of those runs, in the picture's pixel coordinates.
QRegion RegionFromBitmap(const QImage& picture, std::int32_t& transColor);

} // namespace qb
