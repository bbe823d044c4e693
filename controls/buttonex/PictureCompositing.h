#pragma once
// Picture compositing for ButtonEx: a copy with one see-through colour, a monochrome mask
// of a picture against a colour, a plain raster copy, and the one-colour silhouette of a
// picture built from the other three with two scratch surfaces. Every call makes its own
// contexts and bitmaps and lets go of them before it returns.
#include "platform/gdi/Color.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Surface.h"
#include <QPoint>
#include <cstdint>

namespace qb::buttonex {

// As a see-through or mask colour: take the source's pixel at (0, 0).
constexpr gdi::ColorRef kTopLeftPixel = 0xFFFFFFFF;

// Copies width × height of `source` from `from` onto `dest` at `to`, leaving every pixel
// whose source colour equals `seeThrough` exactly as the destination had it. With
// kTopLeftPixel, the first failing copy ends the work.
void BlitMasked(gdi::DeviceContext& dest, gdi::Surface& source, QPoint to, QPoint from, int width, int height,
                gdi::ColorRef seeThrough);

// Paints `dest` at `to` in its background colour where `source` has `colour` and in its
// text colour elsewhere. True when the last copy attempted succeeded.
bool MakeMask(gdi::Surface& source, gdi::Surface& dest, gdi::ColorRef colour, QPoint to, QPoint from, int width,
              int height, bool refresh);

// One raster copy between two surfaces. True when it succeeded.
bool BlitSurface(gdi::Surface& source, gdi::Surface& dest, std::uint32_t rop, QPoint to, QPoint from, int width,
                 int height, bool refresh);

// Paints the picture's silhouette (every pixel that differs from the picture's top-left
// pixel) onto `dest` at (left, top) in `colour` XOR the mask surface's text colour, which is
// `colour` itself with black button text. Uses `mask` and `colourSurface` as scratch, so
// the silhouette is cut to their size. Always false.
bool DrawSilhouette(gdi::Surface& picture, gdi::Surface& dest, gdi::Surface& mask, gdi::Surface& colourSurface,
                    gdi::ColorRef colour, int left, int top, QPoint from, int width, int height, bool refresh);

} // namespace qb::buttonex
