/*
 * Keeps a persistent colour image in its own device context. The constructor and setBackColor
 * store the colour as given, set it resolved on the context and then clear; Cls resolves the
 * stored background again each time it runs. resize and drawPicture copy pixels with BitBlt from a
 * temporary context holding the other bitmap.
 */
#include "platform/gdi/Surface.h"
#include "platform/gdi/BitBlt.h"
#include <algorithm>

namespace qb::gdi {

Surface::Surface(int width, int height, ColorRef back, ColorRef fore) : m_back(back), m_fore(fore)
{
    m_dc.bitmap = Bitmap::colour(std::max(0, width), std::max(0, height));
    SetBkColor(m_dc, back);
    SetTextColor(m_dc, fore);
    Cls();
}

void Surface::resize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == this->width() && height == this->height())
        return;
    // The old bitmap is kept in a throwaway context so that it can be blitted into the new,
    // already cleared one, keeping its top-left part.
    DeviceContext old;
    old.bitmap = m_dc.bitmap;
    m_dc.bitmap = Bitmap::colour(width, height);
    Cls();
    BitBlt(m_dc, 0, 0, width, height, old, 0, 0, SRCCOPY);
}

void Surface::setBackColor(ColorRef colour)
{
    m_back = colour;
    SetBkColor(m_dc, colour);
    Cls();
}

void Surface::setForeColor(ColorRef colour)
{
    m_fore = colour;
    SetTextColor(m_dc, colour);
}

void Surface::Cls()
{
    const QRgb c = toQRgb(resolve(m_back));
    // See-through keeps the RGB but zeroes the alpha.
    m_dc.bitmap->image().fill(m_seeThrough ? (c & 0x00FFFFFFu) : c);
}

void Surface::drawPicture(const Picture& picture)
{
    if (!picture.hasImage())
        return;
    DeviceContext src;
    src.bitmap = picture.bitmap();
    BitBlt(m_dc, 0, 0, picture.width(), picture.height(), src, 0, 0, SRCCOPY);
}

} // namespace qb::gdi
