/*
 * Composites pictures with GDI raster copies between device contexts. BlitMasked builds a
 * monochrome mask and its inverse from the see-through colour. It blanks the destination's
 * background and the picture with them in two offscreen buffers, joins the two by XOR and copies
 * the result onto the destination in one step. MakeMask is the colour-to-monochrome conversion
 * alone, and BlitSurface is one plain copy. DrawSilhouette runs MakeMask, BlitSurface and
 * BlitMasked in that order over two scratch surfaces, and each function selects the original
 * bitmaps back into its scratch contexts before returning.
 */
#include "controls/buttonex/PictureCompositing.h"
#include "platform/gdi/BitBlt.h"

namespace qb::buttonex {

using namespace gdi;

void BlitMasked(DeviceContext& dest, Surface& source, QPoint to, QPoint from, int w, int h, ColorRef seeThrough)
{
    // Only with kTopLeftPixel does a failed copy stop the later ones; with an explicit colour
    // every step runs whatever the earlier ones gave.
    const bool stopAtFailure = seeThrough == kTopLeftPixel;
    if (stopAtFailure)
        seeThrough = GetPixel(source.dc(), 0, 0);

    DcPtr mask = CreateCompatibleDC(&dest), inverse = CreateCompatibleDC(&dest);
    DcPtr buffer = CreateCompatibleDC(&dest), copy = CreateCompatibleDC(&dest);
    BitmapPtr oldMask = SelectObject(*mask, CreateBitmap(w, h));
    BitmapPtr oldInverse = SelectObject(*inverse, CreateBitmap(w, h));
    BitmapPtr oldBuffer = SelectObject(*buffer, CreateCompatibleBitmap(dest, w, h));
    BitmapPtr oldCopy = SelectObject(*copy, CreateCompatibleBitmap(dest, w, h));

    bool ok = true;
    auto blit = [&](DeviceContext& d, int x, int y, const DeviceContext& s, int sx, int sy, std::uint32_t rop) {
        if (ok || !stopAtFailure)
            ok = BitBlt(d, x, y, w, h, s, sx, sy, rop) && ok;
    };

    // 1 where the source shows the see-through colour.
    const ColorRef oldBack = SetBkColor(source.dc(), seeThrough);
    // A colour-to-monochrome copy sets a pixel to 1 where it matches the source's background
    // colour, which is why that colour is swapped in for this one copy and put back straight
    // after.
    blit(*mask, 0, 0, source.dc(), from.x(), from.y(), SRCCOPY);
    SetBkColor(source.dc(), oldBack);
    blit(*inverse, 0, 0, *mask, 0, 0, NOTSRCCOPY);
    // The background where see-through, black elsewhere; the picture where opaque, black
    // elsewhere; the two together.
    blit(*buffer, 0, 0, dest, to.x(), to.y(), SRCCOPY);
    // A fresh context draws 1 bits of a monochrome source in white and 0 bits in black, so AND
    // keeps the background where the mask is 1 and clears it elsewhere.
    blit(*buffer, 0, 0, *mask, 0, 0, SRCAND);
    blit(*copy, 0, 0, source.dc(), from.x(), from.y(), SRCCOPY);
    blit(*copy, 0, 0, *inverse, 0, 0, SRCAND);
    // At every pixel one of the two buffers is black, so XOR yields the other one unchanged.
    blit(*buffer, 0, 0, *copy, 0, 0, SRCINVERT);
    // The destination is read once at the start and written once here, so it does not show a
    // half-built picture.
    blit(dest, to.x(), to.y(), *buffer, 0, 0, SRCCOPY);

    SelectObject(*mask, oldMask);
    SelectObject(*inverse, oldInverse);
    SelectObject(*buffer, oldBuffer);
    SelectObject(*copy, oldCopy);
}

bool MakeMask(Surface& source, Surface& dest, ColorRef colour, QPoint to, QPoint from, int w, int h, bool refresh)
{
    if (colour == kTopLeftPixel)
        colour = GetPixel(source.dc(), 0, 0);
    DcPtr maskDc = CreateCompatibleDC(&dest.dc());
    BitmapPtr old = SelectObject(*maskDc, CreateBitmap(w, h));
    const ColorRef oldBack = SetBkColor(source.dc(), colour);
    // Same conversion as in BlitMasked: 1 where the source has `colour`, 0 elsewhere.
    bool ok = BitBlt(*maskDc, 0, 0, w, h, source.dc(), from.x(), from.y(), SRCCOPY);
    if (ok) {
        SetBkColor(source.dc(), oldBack);
        // Monochrome to colour takes dest's background colour for 1 bits and its text colour for 0
        // bits.
        ok = BitBlt(dest.dc(), to.x(), to.y(), w, h, *maskDc, 0, 0, SRCCOPY);
    }
    SelectObject(*maskDc, old);
    if (refresh)
        dest.Refresh();
    return ok;
}

bool BlitSurface(Surface& source, Surface& dest, std::uint32_t rop, QPoint to, QPoint from, int w, int h,
                 bool refresh)
{
    const bool ok = BitBlt(dest.dc(), to.x(), to.y(), w, h, source.dc(), from.x(), from.y(), rop);
    if (refresh)
        dest.Refresh();
    return ok;
}

bool DrawSilhouette(Surface& picture, Surface& dest, Surface& mask, Surface& colourSurface, ColorRef colour,
                    int left, int top, QPoint from, int w, int h, bool refresh)
{
    colourSurface.setBackColor(colour);
    // Three stages: a mask of the picture against its top-left colour, that mask XORed onto
    // colourSurface, then colourSurface copied to dest with its own top-left pixel as the
    // see-through colour.
    MakeMask(picture, mask, kTopLeftPixel, {0, 0}, from, w, h, false);
    BlitSurface(mask, colourSurface, SRCINVERT, {0, 0}, {0, 0}, w, h, false);
    BlitMasked(dest.dc(), colourSurface, {left, top}, {0, 0}, w, h, kTopLeftPixel);
    if (refresh)
        dest.Refresh();
    return false;
}

} // namespace qb::buttonex
