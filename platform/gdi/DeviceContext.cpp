/*
 * Creates memory contexts and bitmaps, and swaps a context's selected bitmap and colours; each
 * swap returns the previous value so that a caller can put it back.
 */
#include "platform/gdi/DeviceContext.h"

namespace qb::gdi {

DeviceContext::DeviceContext() : bitmap(Bitmap::mono(1, 1)) {}

DcPtr CreateCompatibleDC(const DeviceContext* like)
{
    auto dc = std::make_unique<DeviceContext>();
    if (like)
        dc->font = like->font;
    return dc;
}

BitmapPtr CreateBitmap(int width, int height) { return Bitmap::mono(width, height); }

BitmapPtr CreateCompatibleBitmap(const DeviceContext& dc, int width, int height)
{
    // A context whose selected bitmap is monochrome, such as a fresh one, gets a monochrome
    // bitmap; a context with no bitmap or a colour one gets colour.
    if (dc.bitmap && dc.bitmap->isMono())
        return Bitmap::mono(width, height);
    return Bitmap::colour(width, height);
}

BitmapPtr SelectObject(DeviceContext& dc, BitmapPtr bitmap)
{
    BitmapPtr old = std::move(dc.bitmap);
    dc.bitmap = std::move(bitmap);
    return old;
}

ColorRef SetBkColor(DeviceContext& dc, ColorRef colour)
{
    const ColorRef old = dc.bkColor;
    dc.bkColor = resolve(colour);
    return old;
}

ColorRef SetTextColor(DeviceContext& dc, ColorRef colour)
{
    const ColorRef old = dc.textColor;
    dc.textColor = resolve(colour);
    return old;
}

} // namespace qb::gdi
