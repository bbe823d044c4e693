#pragma once
// Text on a device context, in its font: the extent of a text, and DrawState's text mode
// with access-key underlines and the embossed look of disabled controls.
#include "platform/gdi/DeviceContext.h"
#include <QSize>
#include <QString>

class QPainter;

namespace qb::gdi {

enum DrawStateFlags : unsigned {
    DST_PREFIXTEXT = 0x0002, // "&x" underlines x and hides the "&"; "&&" shows one "&"
    DSS_DISABLED = 0x0020,   // embossed: a highlight copy one pixel down-right, shadow on top
    DSS_RIGHT = 0x8000,      // right-aligned in the given width, read right to left
};

// Width and height in pixels of `text` in the context's font (height: the font's line).
QSize TextExtent(const DeviceContext& dc, const QString& text);

// Draws `text` with its top-left corner at (x, y) in the context's text colour on a
// see-through background. cx and cy 0 mean the text's own extent.
bool DrawState(DeviceContext& dc, const QString& text, int x, int y, int cx, int cy, unsigned flags);

// DrawState's text onto a painter, in its coordinates: on a device finer than a pixel (a
// scaled screen) the text is drawn at that device's resolution, not enlarged.
void DrawStateOn(QPainter& painter, const QFont& font, ColorRef textColour, const QString& text, int x, int y, int cx,
                 unsigned flags);

// The text as shown with DST_PREFIXTEXT, and the positions in it of underlined characters.
struct PrefixText {
    QString shown;
    QList<int> underlined;
};
PrefixText parsePrefixText(const QString& text);

} // namespace qb::gdi
