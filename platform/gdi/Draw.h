#pragma once
// Drawing onto a device context's colour bitmap: filled rectangles, one-pixel lines, 3-D
// edges and the dotted focus rectangle, in the classic Windows look.
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Rect.h"

namespace qb::gdi {

enum EdgeFlags : unsigned {
    BDR_RAISEDOUTER = 0x0001,
    BDR_SUNKENOUTER = 0x0002,
    BDR_RAISEDINNER = 0x0004,
    BDR_SUNKENINNER = 0x0008,
    BDR_OUTER = 0x0003,
    BDR_INNER = 0x000C,
    EDGE_RAISED = 0x0005,
    EDGE_SUNKEN = 0x000A,
    EDGE_ETCHED = 0x0006,
    EDGE_BUMP = 0x0009,
    BF_LEFT = 0x0001,
    BF_TOP = 0x0002,
    BF_RIGHT = 0x0004,
    BF_BOTTOM = 0x0008,
    BF_RECT = 0x000F,
    BF_ADJUST = 0x2000,
    BF_FLAT = 0x4000,
    BF_MONO = 0x8000,
};

// Fills the rectangle (clipped to the bitmap) with a colour.
void FillRect(DeviceContext& dc, const Rect& r, ColorRef colour);

// A one-pixel line from (x1, y1) towards (x2, y2); the end point itself is not drawn.
void DrawLine(DeviceContext& dc, int x1, int y1, int x2, int y2, ColorRef colour);

// Draws up to two one-pixel bands along the sides named in `flags`: the outer band for the
// BDR_*OUTER bits, inside it the inner band for the BDR_*INNER bits. Raised bands are light
// at the top and left and dark at the bottom and right, sunken ones the other way round.
// BF_MONO draws each band flat in the window-frame colour (outer) and window colour
// (inner); BF_FLAT draws them in button shadow (outer) and button face (inner).
// BF_ADJUST shrinks `r` by the width drawn on each named side.
bool DrawEdge(DeviceContext& dc, Rect& r, unsigned edge, unsigned flags);

// Inverts every other pixel along the rectangle's border; drawing it again restores them.
bool DrawFocusRect(DeviceContext& dc, const Rect& r);

} // namespace qb::gdi
