/*
 * Draws straight into the colour bitmap selected into a context, clipping each pixel to it; each
 * public call draws nothing when no bitmap or a monochrome one is selected. DrawEdge takes the
 * outer and then the inner band's colours from bandColours, draws each band with drawBand on the
 * current rectangle's outermost pixels, and then narrows that rectangle with shrink.
 */
#include "platform/gdi/Draw.h"
#include <algorithm>
#include <cstdlib>

namespace qb::gdi {

namespace {

void plot(Bitmap& b, int x, int y, QRgb c)
{
    if (b.contains(x, y))
        b.row(y)[x] = c;
}

struct BandColours {
    ColorRef topLeft;
    ColorRef bottomRight;
};

// The colours of one band: `raised` and `sunken` are the two bits of that band in `edge`.
bool bandColours(bool outer, unsigned edge, unsigned flags, BandColours& out)
{
    const unsigned raised = outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER;
    const unsigned sunken = outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER;
    if (!(edge & (raised | sunken)))
        return false;
    if (flags & BF_MONO) {
        const ColorRef c = GetSysColor(outer ? COLOR_WINDOWFRAME : COLOR_WINDOW);
        out = {c, c};
    } else if (flags & BF_FLAT) {
        const ColorRef c = GetSysColor(outer ? COLOR_BTNSHADOW : COLOR_BTNFACE);
        out = {c, c};
    } else if (edge & raised) {
        out = outer ? BandColours{GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)}
                    : BandColours{GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)};
    } else {
        out = outer ? BandColours{GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)}
                    : BandColours{GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)};
    }
    return true;
}

// One band on the sides of `flags`, on the outermost pixels of `r`. The bottom and right
// sides own the bottom-left and top-right corners, as on Windows.
void drawBand(Bitmap& b, const Rect& r, unsigned flags, const BandColours& c)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const QRgb tl = toQRgb(c.topLeft), br = toQRgb(c.bottomRight);
    // Top and left stop one pixel short: for r = {0, 0, 4, 4} the top runs over x 0 to 2, and (3,
    // 0) gets the bottom-right colour from the right side.
    if (flags & BF_TOP)
        for (int x = r.left; x < r.right - 1; ++x)
            plot(b, x, r.top, tl);
    if (flags & BF_LEFT)
        for (int y = r.top; y < r.bottom - 1; ++y)
            plot(b, r.left, y, tl);
    if (flags & BF_BOTTOM)
        for (int x = r.left; x < r.right; ++x)
            plot(b, x, r.bottom - 1, br);
    if (flags & BF_RIGHT)
        for (int y = r.top; y < r.bottom; ++y)
            plot(b, r.right - 1, y, br);
}

// Moves in by one only on the sides that were drawn, so the next band lands just inside the last.
Rect shrink(Rect r, unsigned flags)
{
    if (flags & BF_LEFT)
        ++r.left;
    if (flags & BF_TOP)
        ++r.top;
    if (flags & BF_RIGHT)
        --r.right;
    if (flags & BF_BOTTOM)
        --r.bottom;
    return r;
}

} // namespace

void FillRect(DeviceContext& dc, const Rect& r, ColorRef colour)
{
    if (!dc.bitmap || dc.bitmap->isMono())
        return;
    Bitmap& b = *dc.bitmap;
    const QRgb c = toQRgb(resolve(colour));
    // Rows and columns are clipped to the bitmap. Taking the max with the clipped left keeps the
    // end from falling before the start, so r = {5, 0, 2, 3} fills nothing.
    for (int y = std::max(0, r.top); y < std::min(b.height(), r.bottom); ++y) {
        QRgb* row = b.row(y);
        std::fill(row + std::max(0, r.left), row + std::max(std::max(0, r.left), std::min(b.width(), r.right)), c);
    }
}

void DrawLine(DeviceContext& dc, int x1, int y1, int x2, int y2, ColorRef colour)
{
    if (!dc.bitmap || dc.bitmap->isMono())
        return;
    Bitmap& b = *dc.bitmap;
    const QRgb c = toQRgb(resolve(colour));
    // Integer Bresenham with err = dx + dy and dy negative. For example, (0, 0) to (3, 1) plots
    // (0, 0), (1, 0) and (2, 1), then stops on reaching (3, 1) without plotting it; equal ends
    // plot nothing.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    while (x != x2 || y != y2) {
        plot(b, x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

bool DrawEdge(DeviceContext& dc, Rect& r, unsigned edge, unsigned flags)
{
    if (!dc.bitmap || dc.bitmap->isMono())
        return false;
    Rect inner = r;
    BandColours c;
    if (bandColours(true, edge, flags, c)) {
        drawBand(*dc.bitmap, inner, flags, c);
        inner = shrink(inner, flags);
    }
    if (bandColours(false, edge, flags, c)) {
        drawBand(*dc.bitmap, inner, flags, c);
        inner = shrink(inner, flags);
    }
    if (flags & BF_ADJUST)
        r = inner;
    return true;
}

bool DrawFocusRect(DeviceContext& dc, const Rect& r)
{
    if (!dc.bitmap || dc.bitmap->isMono())
        return false;
    if (r.right <= r.left || r.bottom <= r.top)
        return true;
    Bitmap& b = *dc.bitmap;
    // Every border pixel once, starting with the top-left corner, every second one inverted.
    auto invert = [&](int x, int y) {
        // Parity is counted from the top-left corner, so that corner is always inverted. The XOR
        // flips RGB and forces alpha to 255, so a second call restores the RGB. For {0, 0, 4, 3}
        // it inverts (0, 0), (2, 0), (3, 1), (0, 2) and (2, 2).
        if (((x - r.left) + (y - r.top)) % 2 == 0 && b.contains(x, y))
            b.row(y)[x] = (b.row(y)[x] ^ 0x00FFFFFFu) | 0xFF000000u;
    };
    for (int x = r.left; x < r.right; ++x)
        invert(x, r.top);
    // The bottom row and right column are skipped when they coincide with the top row or left
    // column, so a one-pixel-high or one-pixel-wide rectangle is not inverted twice back to where
    // it started.
    if (r.bottom - 1 > r.top)
        for (int x = r.left; x < r.right; ++x)
            invert(x, r.bottom - 1);
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        invert(r.left, y);
        if (r.right - 1 > r.left)
            invert(r.right - 1, y);
    }
    return true;
}

} // namespace qb::gdi
