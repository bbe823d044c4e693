/*
 * Measures and draws text in a context's font. DrawState and DrawStateOn both parse access-key
 * prefixes when asked. Both then hand drawStateWith two callbacks: one paints the shown text with
 * a QPainter, the other fills an underline rectangle. The drawing goes either straight into the
 * context's bitmap or through the caller's painter.
 */
#include "platform/gdi/Text.h"
#include "platform/gdi/Draw.h"
#include <QFontMetrics>
#include <QPainter>

namespace qb::gdi {

namespace {

// Metrics for a context whose bitmap cannot take a painter (monochrome) come from a colour
// image of the same resolution.
const QPaintDevice* metricsDevice(const DeviceContext& dc)
{
    if (dc.bitmap && !dc.bitmap->isMono())
        return &dc.bitmap->image();
    // A single shared image, built once, answers metrics for monochrome or bitmap-less contexts.
    static const QImage probe(1, 1, QImage::Format_ARGB32);
    return &probe;
}

} // namespace

PrefixText parsePrefixText(const QString& text)
{
    PrefixText p;
    p.shown.reserve(text.size());
    // Underline positions index the shown text: "&Save && E&xit" shows "Save & Exit" and marks 0
    // and 8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            p.shown += text[i];
            continue;
        }
        if (i + 1 >= text.size())
            break; // a single "&" at the end hides and marks nothing
        if (text[i + 1] != u'&')
            p.underlined.append(int(p.shown.size()));
        p.shown += text[++i];
    }
    return p;
}

QSize TextExtent(const DeviceContext& dc, const QString& text)
{
    // QFontMetrics's constructor takes a non-const device pointer, hence the cast.
    const QFontMetrics fm(dc.font, const_cast<QPaintDevice*>(metricsDevice(dc)));
    return {fm.horizontalAdvance(text), fm.height()};
}

namespace {

// DrawState's text mode, whatever it draws on: `text(x, y, width, colour)` draws the shown
// text with its top-left corner at (x, y), `line(rect, colour)` one access-key underline.
template <typename Text, typename Line>
void drawStateWith(const QFontMetrics& fm, const PrefixText& p, int x, int y, int cx, unsigned flags,
                   ColorRef textColour, Text text, Line line)
{
    const int width = fm.horizontalAdvance(p.shown);
    // With DSS_RIGHT and room to spare, the text moves right by the slack: cx 100 and width 60
    // start it 40 pixels further right. A cx of 0, or one narrower than the text, leaves x alone.
    if ((flags & DSS_RIGHT) && cx > width)
        x += cx - width;
    auto drawAt = [&](int ox, int oy, ColorRef colour) {
        text(ox, oy, width, colour);
        // Underlines sit one underline offset below the baseline, at least one pixel. Each spans
        // the advance of the marked character, starting at the advance of the text before it.
        const int lineY = oy + fm.ascent() + std::max(1, int(fm.underlinePos()));
        for (int at : p.underlined) {
            const int left = ox + fm.horizontalAdvance(p.shown.left(at));
            const int right = left + fm.horizontalAdvance(p.shown.mid(at, 1));
            line(Rect{left, lineY, right, lineY + 1}, colour);
        }
    };
    if (flags & DSS_DISABLED) {
        // The highlight goes first so that the shadow copy, drawn on top, covers all of it but its
        // lower-right fringe.
        drawAt(x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        drawAt(x, y, GetSysColor(COLOR_BTNSHADOW));
    } else {
        drawAt(x, y, textColour);
    }
}

void drawShownText(QPainter& painter, const QFont& font, const QString& shown, int x, int y, int width, int height,
                   ColorRef colour, unsigned flags)
{
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(toQRgb(colour)));
    painter.setLayoutDirection((flags & DSS_RIGHT) ? Qt::RightToLeft : Qt::LeftToRight);
    // The rectangle is the measured width by the line height; TextDontClip lets glyphs overhang
    // it.
    painter.drawText(QRect(x, y, width, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, shown);
}

} // namespace

bool DrawState(DeviceContext& dc, const QString& text, int x, int y, int cx, int cy, unsigned flags)
{
    if (!dc.bitmap || dc.bitmap->isMono())
        return false;
    (void)cy;
    const PrefixText p = (flags & DST_PREFIXTEXT) ? parsePrefixText(text) : PrefixText{text, {}};
    const QFontMetrics fm(dc.font, &dc.bitmap->image());
    drawStateWith(
        fm, p, x, y, cx, flags, dc.textColor,
        [&](int ox, int oy, int width, ColorRef colour) {
            // The painter lives only for this lambda, so painting has ended before FillRect writes
            // the underline pixels into the same image.
            QPainter painter(&dc.bitmap->image());
            drawShownText(painter, dc.font, p.shown, ox, oy, width, fm.height(), colour, flags);
        },
        [&](const Rect& r, ColorRef colour) { FillRect(dc, r, colour); });
    return true;
}

void DrawStateOn(QPainter& painter, const QFont& font, ColorRef textColour, const QString& text, int x, int y, int cx,
                 unsigned flags)
{
    const PrefixText p = (flags & DST_PREFIXTEXT) ? parsePrefixText(text) : PrefixText{text, {}};
    // Metrics come from the painter's device, so a finer device gets metrics at its own
    // resolution.
    const QFontMetrics fm(font, painter.device());
    drawStateWith(
        fm, p, x, y, cx, flags, textColour,
        [&](int ox, int oy, int width, ColorRef colour) {
            drawShownText(painter, font, p.shown, ox, oy, width, fm.height(), colour, flags);
        },
        [&](const Rect& r, ColorRef colour) {
            painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), QColor::fromRgb(toQRgb(colour)));
        });
}

} // namespace qb::gdi
