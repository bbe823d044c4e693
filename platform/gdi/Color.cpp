/*
 * Maps system colour indices to fixed 0x00BBGGRR values, several indices sharing one colour, and
 * turns any ColorRef into a plain colour.
 */
#include "platform/gdi/Color.h"

namespace qb::gdi {

ColorRef GetSysColor(int index)
{
    // Windows 2000's "Windows Classic" scheme.
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(10, 36, 106);
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT:
        return RGB(212, 208, 200);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return RGB(128, 128, 128);
    case COLOR_3DDKSHADOW:
        return RGB(64, 64, 64);
    default:
        return 0;
    }
}

// The low byte is the index: systemColor(COLOR_BTNFACE), 0x8000000F, resolves to RGB(212, 208,
// 200), which is 0xC8D0D4; a plain colour just loses its top byte.
ColorRef resolve(ColorRef c) { return isSystemColor(c) ? GetSysColor(int(c & 0xFF)) : (c & 0xFFFFFF); }

} // namespace qb::gdi
