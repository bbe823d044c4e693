#pragma once
// A device context: the bitmap drawn into, and the state the drawing calls read from it
// (background colour, text colour, font). Colours are kept resolved (0x00BBGGRR).
// The creation calls carry the platform's names so that code written against them reads the
// same; objects are released when the last reference goes, so there is no DeleteObject.
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Color.h"
#include <QFont>
#include <memory>

namespace qb::gdi {

class DeviceContext {
public:
    // A memory context as the platform makes one: a 1 × 1 monochrome bitmap selected,
    // white background, black text.
    DeviceContext();

    BitmapPtr bitmap;
    ColorRef bkColor = 0xFFFFFF;
    ColorRef textColor = 0x000000;
    QFont font;
};

using DcPtr = std::unique_ptr<DeviceContext>;

// A memory context with default state and the font of `like` (when given).
DcPtr CreateCompatibleDC(const DeviceContext* like);
// A monochrome bitmap (one plane, one bit per pixel), all 1.
BitmapPtr CreateBitmap(int width, int height);
// A bitmap of the kind selected into `dc`: colour for a colour context, monochrome for a
// memory context still holding its first 1 × 1 monochrome bitmap.
BitmapPtr CreateCompatibleBitmap(const DeviceContext& dc, int width, int height);
// Selects `bitmap` into `dc`; returns the bitmap it replaced.
BitmapPtr SelectObject(DeviceContext& dc, BitmapPtr bitmap);
// Set a context's colour (a system colour is resolved); return the previous one.
ColorRef SetBkColor(DeviceContext& dc, ColorRef colour);
ColorRef SetTextColor(DeviceContext& dc, ColorRef colour);

} // namespace qb::gdi
