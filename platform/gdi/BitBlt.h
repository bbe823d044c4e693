#pragma once
// Raster copies between device contexts, with the platform's rules for mixing colour and
// monochrome bitmaps:
// - colour to monochrome: a pixel equal to the source context's background colour becomes
//   1, every other pixel 0;
// - monochrome to colour: 0 becomes the destination context's text colour, 1 its
//   background colour.
// The copy is clipped to the part that lies inside both bitmaps; the rest of the
// destination is left as it was.
#include "platform/gdi/DeviceContext.h"
#include <cstdint>

namespace qb::gdi {

enum RasterOp : std::uint32_t {
    SRCCOPY = 0x00CC0020,    // source
    SRCAND = 0x008800C6,     // destination AND source
    SRCINVERT = 0x00660046,  // destination XOR source
    NOTSRCCOPY = 0x00330008, // NOT source
};

// False when a context holds no bitmap, the size is negative or the operation unknown.
bool BitBlt(DeviceContext& dest, int x, int y, int width, int height, const DeviceContext& src, int srcX,
            int srcY, std::uint32_t rop);

// The pixel's colour (0x00BBGGRR; a monochrome pixel is black or white), or CLR_INVALID
// outside the bitmap.
ColorRef GetPixel(const DeviceContext& dc, int x, int y);

} // namespace qb::gdi
