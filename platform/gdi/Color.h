#pragma once
// Colours as the Windows side spells them: 0x00BBGGRR for a plain colour, or 0x80000000 plus
// a system colour index. System colours resolve to the classic Windows scheme, so buttons
// look the same whatever the desktop theme is.
#include <QRgb>
#include <cstdint>

namespace qb::gdi {

using ColorRef = std::uint32_t;

// GetPixel's answer for a point outside the bitmap.
constexpr ColorRef CLR_INVALID = 0xFFFFFFFF;

enum SysColor : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
};

constexpr ColorRef systemColor(int index) { return 0x80000000u | ColorRef(index); }
constexpr bool isSystemColor(ColorRef c) { return (c & 0x80000000u) != 0; }

// The RGB value of a system colour index (0x00BBGGRR); black for an unknown index.
ColorRef GetSysColor(int index);

// A colour as 0x00BBGGRR: system colours looked up, anything else masked to 24 bits.
ColorRef resolve(ColorRef c);

constexpr ColorRef RGB(int r, int g, int b) { return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(b) << 16); }

// To and from Qt's opaque 0xAARRGGBB.
constexpr QRgb toQRgb(ColorRef rgb)
{
    return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
constexpr ColorRef fromQRgb(QRgb q) { return ((q >> 16) & 0xFF) | (q & 0xFF00) | ((q & 0xFF) << 16); }

} // namespace qb::gdi
