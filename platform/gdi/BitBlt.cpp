/*
 * Copies a clipped rectangle between two device contexts' bitmaps under one of four raster
 * operations. It picks a loop by whether each side is monochrome (a byte of 0 or 1 per pixel) or
 * 32-bit colour. Colour results keep only the RGB bits of the operation and are written opaque.
 * GetPixel reads one pixel back as a ColorRef.
 */
#include "platform/gdi/BitBlt.h"
#include <algorithm>

namespace qb::gdi {

namespace {

constexpr QRgb kRgb = 0x00FFFFFF;
constexpr QRgb kOpaque = 0xFF000000;

template <typename T>
T combine(std::uint32_t rop, T d, T s)
{
    switch (rop) {
    case SRCCOPY:
        return s;
    case SRCAND:
        return d & s;
    case SRCINVERT:
        return d ^ s;
    default: // NOTSRCCOPY
        // knownRop has already limited rop to four values, so this case is only ever NOTSRCCOPY.
        return T(~s);
    }
}

bool knownRop(std::uint32_t rop) { return rop == SRCCOPY || rop == SRCAND || rop == SRCINVERT || rop == NOTSRCCOPY; }

} // namespace

bool BitBlt(DeviceContext& dest, int x, int y, int width, int height, const DeviceContext& src, int srcX,
            int srcY, std::uint32_t rop)
{
    if (!dest.bitmap || !src.bitmap || width < 0 || height < 0 || !knownRop(rop))
        return false;
    Bitmap& d = *dest.bitmap;
    // Reading and writing one bitmap: read from a copy so that overlapping areas come out
    // as if the source had been taken first.
    std::shared_ptr<Bitmap> snapshot;
    if (src.bitmap.get() == dest.bitmap.get())
        snapshot = std::make_shared<Bitmap>(*src.bitmap);
    const Bitmap& s = snapshot ? *snapshot : *src.bitmap;

    // Clipped to the destination, the requested rectangle and the source's extent shifted into
    // destination coordinates. For example, x=-2, srcX=0 and width 5, copied from a 4-wide source
    // into a 10-wide destination, give x0=0 and x1=2, reading source columns 2 and 3 through dx=2.
    const int x0 = std::max({x, 0, x - srcX});
    const int x1 = std::min({x + width, d.width(), x - srcX + s.width()});
    const int y0 = std::max({y, 0, y - srcY});
    const int y1 = std::min({y + height, d.height(), y - srcY + s.height()});
    if (x0 >= x1 || y0 >= y1)
        return true;
    const int dx = srcX - x, dy = srcY - y;

    if (d.isMono() && s.isMono()) {
        for (int row = y0; row < y1; ++row) {
            std::uint8_t* dp = d.bits(row);
            const std::uint8_t* sp = s.bits(row + dy);
            for (int col = x0; col < x1; ++col)
                dp[col] = combine<std::uint8_t>(rop, dp[col], sp[col + dx]) & 1;
        }
    } else if (d.isMono()) {
        const QRgb back = toQRgb(src.bkColor) & kRgb;
        for (int row = y0; row < y1; ++row) {
            std::uint8_t* dp = d.bits(row);
            const QRgb* sp = s.row(row + dy);
            for (int col = x0; col < x1; ++col) {
                // Alpha is masked off on both sides, so only RGB decides a match.
                const std::uint8_t bit = (sp[col + dx] & kRgb) == back ? 1 : 0;
                dp[col] = combine<std::uint8_t>(rop, dp[col], bit) & 1;
            }
        }
    } else if (s.isMono()) {
        const QRgb zero = toQRgb(dest.textColor) & kRgb;
        const QRgb one = toQRgb(dest.bkColor) & kRgb;
        for (int row = y0; row < y1; ++row) {
            QRgb* dp = d.row(row);
            const std::uint8_t* sp = s.bits(row + dy);
            for (int col = x0; col < x1; ++col)
                dp[col] = (combine<QRgb>(rop, dp[col], sp[col + dx] ? one : zero) & kRgb) | kOpaque;
        }
    } else {
        for (int row = y0; row < y1; ++row) {
            QRgb* dp = d.row(row);
            const QRgb* sp = s.row(row + dy);
            // A plain copy skips combine and only forces the alpha to opaque.
            if (rop == SRCCOPY) {
                for (int col = x0; col < x1; ++col)
                    dp[col] = sp[col + dx] | kOpaque;
            } else {
                for (int col = x0; col < x1; ++col)
                    dp[col] = (combine<QRgb>(rop, dp[col], sp[col + dx]) & kRgb) | kOpaque;
            }
        }
    }
    return true;
}

ColorRef GetPixel(const DeviceContext& dc, int x, int y)
{
    if (!dc.bitmap || !dc.bitmap->contains(x, y))
        return CLR_INVALID;
    const Bitmap& b = *dc.bitmap;
    if (b.isMono())
        return b.bits(y)[x] ? 0xFFFFFF : 0;
    return fromQRgb(b.row(y)[x]);
}

} // namespace qb::gdi
