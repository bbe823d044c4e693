// Painting for litehtml: backgrounds, borders, list markers, clips and the symbol of a
// picture that cannot be shown.
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageFont.h"
#include "miniatures/instant/PageLengths.h"

#include "miniatures/instant/CssFixups.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace qb::render {

namespace {

using litehtml::tchar_t;

// The shading browsers give the two halves of inset, outset, groove and ridge borders.
QColor darker3d(const QColor& c)
{
    // Scales every channel by the same factor, so the brightest channel drops by 0.33 and the hue
    // keeps its proportions; pure red (1, 0, 0) gives m = 0.67 and (0.67, 0, 0). Any colour whose
    // brightest channel is 0.33 or less turns black, and alpha is kept.
    const qreal v = std::max({c.redF(), c.greenF(), c.blueF()});
    // Black has v = 0; returning it as is avoids dividing by zero below.
    if (v <= 0)
        return c;
    const qreal m = std::max<qreal>(0, (v - 0.33) / v);
    return QColor::fromRgbF(c.redF() * m, c.greenF() * m, c.blueF() * m, c.alphaF());
}

enum class Side { Top, Right, Bottom, Left };

// outerHalf only matters for groove and ridge, which draw two bands per side. Inset darkens top
// and left, outset bottom and right. Groove darkens the outer band of top and left and the inner
// band of bottom and right; ridge is the reverse. Every other style gets the plain colour.
QColor sideColor(const litehtml::border& b, Side side, bool outerHalf = true)
{
    const QColor base = toQColor(b.color);
    const bool topLeft = side == Side::Top || side == Side::Left;
    switch (b.style) {
    case litehtml::border_style_inset:
        return topLeft ? darker3d(base) : base;
    case litehtml::border_style_outset:
        return topLeft ? base : darker3d(base);
    case litehtml::border_style_groove:
        return (topLeft == outerHalf) ? darker3d(base) : base;
    case litehtml::border_style_ridge:
        return (topLeft == outerHalf) ? base : darker3d(base);
    default:
        return base;
    }
}

// A side counts only with a width, a drawable style and some alpha. Callers use this both to skip
// a side and to treat an invisible neighbour's width as 0 when placing the corner diagonals.
bool visible(const litehtml::border& b)
{
    return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden
           && b.color.alpha > 0;
}

// Traces the outline clockwise, starting just after the top-left curve. Negative radii clamp to 0,
// and a corner gets an arc only when both of its radii are positive, otherwise it stays square.
// draw_borders relies on this clamping when a border is wider than its radius.
QPainterPath roundedRect(const QRectF& r, qreal tlx, qreal tly, qreal trx, qreal try_, qreal brx, qreal bry,
                         qreal blx, qreal bly)
{
    QPainterPath path;
    auto clampR = [](qreal v) { return std::max<qreal>(0, v); };
    tlx = clampR(tlx); tly = clampR(tly); trx = clampR(trx); try_ = clampR(try_);
    brx = clampR(brx); bry = clampR(bry); blx = clampR(blx); bly = clampR(bly);
    path.moveTo(r.left() + tlx, r.top());
    path.lineTo(r.right() - trx, r.top());
    // Qt measures angles anticlockwise from three o'clock, so a start of 90 with a sweep of -90
    // runs clockwise from the top of the corner ellipse to its right side.
    if (trx > 0 && try_ > 0)
        path.arcTo(QRectF(r.right() - 2 * trx, r.top(), 2 * trx, 2 * try_), 90, -90);
    path.lineTo(r.right(), r.bottom() - bry);
    if (brx > 0 && bry > 0)
        path.arcTo(QRectF(r.right() - 2 * brx, r.bottom() - 2 * bry, 2 * brx, 2 * bry), 0, -90);
    path.lineTo(r.left() + blx, r.bottom());
    if (blx > 0 && bly > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bly, 2 * blx, 2 * bly), 270, -90);
    path.lineTo(r.left(), r.top() + tly);
    if (tlx > 0 && tly > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tlx, 2 * tly), 180, -90);
    path.closeSubpath();
    return path;
}

// Only the horizontal radii are tested, so a corner with a vertical radius but no horizontal one
// counts as square.
bool hasRadius(const litehtml::border_radiuses& r)
{
    return r.top_left_x > 0 || r.top_right_x > 0 || r.bottom_left_x > 0 || r.bottom_right_x > 0;
}

// Reorders litehtml's corners into roundedRect's clockwise order: top left, top right, bottom
// right, bottom left.
QPainterPath radiusPath(const QRectF& r, const litehtml::border_radiuses& b)
{
    return roundedRect(r, b.top_left_x, b.top_left_y, b.top_right_x, b.top_right_y, b.bottom_right_x,
                       b.bottom_right_y, b.bottom_left_x, b.bottom_left_y);
}

// One side of a border box as the trapezoid that meets its neighbours on the diagonal.
QPolygonF sidePolygon(Side side, const QRectF& o, qreal l, qreal t, qreal r, qreal b)
{
    // i is the padding edge, inset by each side's own width. Each trapezoid joins two outer
    // corners to the matching inner ones, so neighbours meet on the line from outer to inner
    // corner. With a top width of 4 and a left width of 2, the top-left join runs from (0, 0) to
    // (2, 4) relative to the box.
    const QRectF i = o.adjusted(l, t, -r, -b);
    switch (side) {
    case Side::Top:
        return QPolygonF({o.topLeft(), o.topRight(), i.topRight(), i.topLeft()});
    case Side::Right:
        return QPolygonF({o.topRight(), o.bottomRight(), i.bottomRight(), i.topRight()});
    case Side::Bottom:
        return QPolygonF({o.bottomLeft(), o.bottomRight(), i.bottomRight(), i.bottomLeft()});
    case Side::Left:
        return QPolygonF({o.topLeft(), i.topLeft(), i.bottomLeft(), o.bottomLeft()});
    }
    return {};
}

void drawStyledSide(QPainter& p, Side side, const litehtml::border& b, const QRectF& outer,
                    const litehtml::borders& all)
{
    // The widths of all four sides set the diagonals, so this side meets its neighbours exactly.
    // An invisible neighbour counts as 0, and this side then runs square into that corner.
    const qreal l = visible(all.left) ? all.left.width : 0;
    const qreal t = visible(all.top) ? all.top.width : 0;
    const qreal r = visible(all.right) ? all.right.width : 0;
    const qreal bo = visible(all.bottom) ? all.bottom.width : 0;
    const qreal w = b.width;
    switch (b.style) {
    case litehtml::border_style_dotted:
    case litehtml::border_style_dashed: {
        // Dashes along the middle of the side, as long as browsers make them.
        QPen pen(toQColor(b.color), w, Qt::SolidLine, b.style == litehtml::border_style_dotted ? Qt::RoundCap : Qt::FlatCap);
        if (b.style == litehtml::border_style_dotted)
            pen.setDashPattern({0.01, 2.0});
        else
            pen.setDashPattern({3.0, 2.0});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The stroke is centred half a width in, so it fills the band. Each line runs the full
        // outer length and overlaps the neighbouring sides at the corners.
        const qreal h = w / 2;
        QLineF line;
        switch (side) {
        case Side::Top: line = QLineF(outer.left(), outer.top() + h, outer.right(), outer.top() + h); break;
        case Side::Bottom: line = QLineF(outer.left(), outer.bottom() - h, outer.right(), outer.bottom() - h); break;
        case Side::Left: line = QLineF(outer.left() + h, outer.top(), outer.left() + h, outer.bottom()); break;
        case Side::Right: line = QLineF(outer.right() - h, outer.top(), outer.right() - h, outer.bottom()); break;
        }
        p.drawLine(line);
        return;
    }
    case litehtml::border_style_double:
    case litehtml::border_style_groove:
    case litehtml::border_style_ridge: {
        // Two bands: outer and inner halves (thirds with a gap for double).
        const bool dbl = b.style == litehtml::border_style_double;
        // For double, the outer band is the outer third, and the inner band starts two thirds in;
        // the middle third stays unpainted. A 6 px double border paints 0–2 and 4–6. Groove and
        // ridge split the width in halves.
        const qreal f = dbl ? 1.0 / 3.0 : 0.5;
        p.setPen(Qt::NoPen);
        p.setBrush(sideColor(b, side, true));
        p.drawPolygon(sidePolygon(side, outer, l * f, t * f, r * f, bo * f));
        const QRectF inner = outer.adjusted(l * (1 - f), t * (1 - f), -r * (1 - f), -bo * (1 - f));
        p.setBrush(sideColor(b, side, false));
        p.drawPolygon(sidePolygon(side, inner, l * f, t * f, r * f, bo * f));
        return;
    }
    // Solid, inset and outset come here: one trapezoid, shaded by sideColor's outer-half rule.
    default:
        p.setPen(Qt::NoPen);
        p.setBrush(sideColor(b, side));
        p.drawPolygon(sidePolygon(side, outer, l, t, r, bo));
        return;
    }
}

// The symbol browsers draw for a picture that cannot be shown, in a 16 x 16 box: a sheet
// with a folded corner holding a landscape (sky, a cloud, a green hill), torn across its
// lower right corner.
void drawBrokenPictureSymbol(QPainter& p, const QRectF& box)
{
    // Everything is drawn in a 16 by 16 unit space mapped onto box. save and restore keep the clip
    // and transform from leaking to the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(box.topLeft());
    p.scale(box.width() / 16, box.height() / 16);
    QPainterPath sheet;
    sheet.addPolygon(QPolygonF({QPointF(0, 0), QPointF(11, 0), QPointF(16, 4.5), QPointF(16, 16), QPointF(0, 16)}));
    sheet.closeSubpath();
    QPainterPath tear;
    tear.addPolygon(QPolygonF({QPointF(13, 8), QPointF(16, 7.5), QPointF(16, 8.5), QPointF(9.8, 16), QPointF(6.8, 16)}));
    tear.closeSubpath();
    // The tear is a band cut across the lower right, so the sheet falls into two pieces with a gap
    // between them.
    const QPainterPath torn = sheet.subtracted(tear);
    // Sky, cloud and hill are clipped to the torn sheet, so shapes that reach past it, like the
    // hill's ellipses, are cut at its edges.
    p.setClipPath(torn, Qt::IntersectClip);
    QLinearGradient sky(0, 0, 0, 16);
    sky.setColorAt(0, QColor(241, 246, 254));
    sky.setColorAt(0.15, QColor(218, 230, 251));
    sky.setColorAt(0.4, QColor(201, 218, 245));
    sky.setColorAt(1, QColor(192, 210, 242));
    p.fillRect(QRectF(0, 0, 16, 16), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2.2, 2.6, 5.6, 3.2));
    p.setBrush(QColor(88, 174, 57));
    p.drawEllipse(QRectF(-3, 10.2, 16, 12));
    p.drawEllipse(QRectF(11, 12.8, 7, 6));
    // The folded corner, and the sheet's edge.
    p.setBrush(QColor(214, 214, 214));
    p.drawPolygon(QPolygonF({QPointF(11, 0), QPointF(11, 4.5), QPointF(16, 4.5)}));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 150, 151), 1.2));
    // The clip is still on, so only the inner part of the 1.2 wide outline shows.
    p.drawPath(torn);
    p.drawPolyline(QPolygonF({QPointF(11, 0), QPointF(11, 4.5), QPointF(16, 4.5)}));
    p.restore();
}

} // namespace

void PageContainer::drawBrokenImage(litehtml::uint_ptr hdc, const litehtml::position& box, const char* alt,
                                    litehtml::uint_ptr hFont, litehtml::web_color color, bool framed,
                                    litehtml::text_align align)
{
    // hdc and hFont are the painter and PageFont passed through litehtml as integers. Without a
    // font there is no text, so f is read only when text is non-empty.
    auto* p = reinterpret_cast<QPainter*>(hdc);
    auto* f = reinterpret_cast<PageFont*>(hFont);
    if (!p)
        return;
    const QRectF r(box.x, box.y, box.width, box.height);
    const QString text = f ? QString::fromUtf8(alt ? alt : "").trimmed() : QString();
    p->save();
    if (framed) // text in the line may reach below its box, like the words around it
        p->setClipRect(r, Qt::IntersectClip);
    p->setRenderHint(QPainter::Antialiasing, false);
    // Drawn in CSS pixels: the frame, the symbol and the gaps grow with the page zoom.
    const qreal px = m_scale;
    const qreal symbol = 16 * px;
    const QColor ink = toQColor(color);
    if (!framed) {
        // In the line: the symbol, then the text on the line's baseline.
        if (r.width() >= symbol && r.height() >= symbol)
            drawBrokenPictureSymbol(*p, QRectF(r.left(), r.bottom() - symbol, symbol, symbol));
        if (!text.isEmpty())
            drawTextRun(*p, QPointF(r.left() + (r.width() >= symbol ? symbol : 0), r.bottom()), f->font, text, ink);
    } else {
        // A box of its own. Browsers frame it (and put the symbol 2 px inside) when it
        // has no alternative text, or in quirks mode; the text follows the symbol and
        // wraps at the box's width.
        const bool frameIt = text.isEmpty() || m_mode == DocumentMode::Quirks;
        const qreal inset = frameIt ? 2 * px : 0;
        // The frame is four px-thick grey strips laid inside r, so it takes no room outside the
        // box.
        if (frameIt) {
            const QColor grey(192, 192, 192);
            p->fillRect(QRectF(r.left(), r.top(), r.width(), px), grey);
            p->fillRect(QRectF(r.left(), r.bottom() - px, r.width(), px), grey);
            p->fillRect(QRectF(r.left(), r.top(), px, r.height()), grey);
            p->fillRect(QRectF(r.right() - px, r.top(), px, r.height()), grey);
        }
        const QRectF content = r.adjusted(inset, inset, -inset, -inset);
        const QFontMetricsF metrics(f ? f->font : p->font());
        const bool showSymbol = content.width() >= symbol && content.height() >= symbol;
        // The symbol and the text are a line of the box, placed by the text-align the
        // picture inherits (a centred cell centres them); a symbol alone stays top left.
        const auto alignedStart = [&](qreal lineWidth) {
            const qreal room = std::max<qreal>(0, content.width() - lineWidth);
            return content.left() + (align == litehtml::text_align_center ? room / 2
                                     : align == litehtml::text_align_right ? room : 0);
        };
        // A symbol with no text is not aligned; it stays at the top left.
        if (showSymbol && text.isEmpty())
            drawBrokenPictureSymbol(*p, QRectF(content.topLeft(), QSizeF(symbol, symbol)));
        if (!text.isEmpty()) {
            // The font's ascent plus descent sets the line height. The first line is at least as
            // tall as the symbol beside it.
            const qreal lineHeight = f->ascent + f->descent;
            qreal top = content.top(), left = content.left() + (showSymbol ? symbol : 0);
            qreal height = std::max(lineHeight, showSymbol ? symbol : 0);
            QString line;
            // Draws one line and steps down. before is non-zero only on the first line, because
            // left is reset afterwards. The symbol and the text are aligned together as one line,
            // and the text's baseline sits one ascent below the line's top.
            const auto flush = [&] {
                const qreal before = left - content.left(); // the symbol, on the first line
                const qreal start = alignedStart(before + (line.isEmpty() ? 0 : metrics.horizontalAdvance(line)));
                if (before > 0)
                    drawBrokenPictureSymbol(*p, QRectF(QPointF(start, content.top()), QSizeF(symbol, symbol)));
                if (!line.isEmpty())
                    drawTextRun(*p, QPointF(start + before, top + f->ascent), f->font, line, ink);
                top += height;
                left = content.left();
                height = lineHeight;
                line.clear();
            };
            // Greedy wrapping on single spaces. A line breaks only when it already holds a word,
            // or the symbol stands before it. So a lone word too wide for the box stays on its
            // line and is cut by the clip. On the first line, a word that does not fit after the
            // symbol leaves the symbol alone on that line.
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // Words past the box's bottom are dropped. A line that starts inside the box but
                // reaches below it is still drawn and cut by the clip.
                if (top >= content.bottom())
                    break;
                const QString wider = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
                if ((!line.isEmpty() || left > content.left()) && left + metrics.horizontalAdvance(wider) > content.right()) {
                    flush();
                    line = word;
                } else {
                    line = wider;
                }
            }
            // The last gathered line is drawn only if it starts inside the box.
            if (top < content.bottom())
                flush();
        }
    }
    p->restore();
}

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    auto* p = reinterpret_cast<QPainter*>(hdc);
    if (!p)
        return;
    // A marker picture is drawn at its natural size times m_scale, with its top left at the marker
    // position; the marker's width and height are not used. A missing or undecodable picture falls
    // back to the shape.
    if (!marker.image.empty()) {
        const DecodedImage* img = image(marker.image.c_str(), marker.baseurl);
        if (img && img->ok()) {
            p->drawImage(QRectF(marker.pos.x, marker.pos.y, img->naturalSize.width() * m_scale, img->naturalSize.height() * m_scale),
                         img->image);
            return;
        }
    }
    const QColor color = toQColor(marker.color);
    const QRectF r(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        break;
    case litehtml::list_style_type_circle:
        p->setPen(QPen(color, 1));
        p->setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px outline inside r instead of half outside it.
        p->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case litehtml::list_style_type_square:
        p->fillRect(r, color);
        break;
    // Any other marker type gets a filled disc.
    default:
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        p->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
    p->restore();
}

// The tile size and place for background-size, from the picture's natural size (tw x th)
// and the box it is positioned in.
void PageContainer::resizeBackground(const BackgroundSize& size, const litehtml::background_paint& bg, qreal& tw,
                                     qreal& th, qreal& x, qreal& y) const
{
    // An empty box leaves tw, th, x and y as they came in.
    const QRectF box(bg.origin_box.x, bg.origin_box.y, bg.origin_box.width, bg.origin_box.height);
    if (box.isEmpty())
        return;
    // The natural size is kept for the aspect ratio. The only caller here calls this only when
    // both are positive, so the divisions below are safe from zero.
    const qreal iw = tw, ih = th;
    switch (size.kind) {
    case BackgroundSize::Kind::Cover:
    case BackgroundSize::Kind::Contain: {
        // In a 200 by 100 box, a 50 by 50 picture gives sx 4 and sy 2. Cover takes 4 (200 by 200,
        // overflowing), contain takes 2 (100 by 100, fitting).
        const qreal sx = box.width() / iw, sy = box.height() / ih;
        const qreal s = size.kind == BackgroundSize::Kind::Cover ? std::max(sx, sy) : std::min(sx, sy);
        tw = iw * s;
        th = ih * s;
        break;
    }
    case BackgroundSize::Kind::Explicit: {
        // A percentage is of the box's side. An auto side follows the picture's ratio: a 40 by 20
        // picture at width 100px and height auto gets th = 100 × 20 / 40 = 50. With both auto, the
        // size is left as it came in.
        const bool autoW = size.width.is_predefined(), autoH = size.height.is_predefined();
        if (!autoW)
            tw = lengthPixels(size.width, int(box.width()));
        if (!autoH)
            th = lengthPixels(size.height, int(box.height()));
        if (autoW && !autoH)
            tw = th * iw / ih;
        if (autoH && !autoW)
            th = tw * ih / iw;
        break;
    }
    // Auto keeps litehtml's size and position untouched, so it skips the clamp and placement
    // below.
    case BackgroundSize::Kind::Auto:
        return;
    }
    tw = std::max<qreal>(tw, 1);
    th = std::max<qreal>(th, 1);
    // A percentage places the tile within the room left over, so 50% centres it and 100% aligns
    // its far edge. A box at left 10, 200 wide, with a 50 wide tile at 50%, gives x = 10 + 75 =
    // 85. Pixel offsets are measured from the box edge.
    auto place = [](const litehtml::css_length& pos, qreal origin, qreal room) {
        if (pos.units() == litehtml::css_units_percentage)
            return origin + room * pos.val() / 100.0;
        return origin + pos.val();
    };
    x = place(size.position.x, box.left(), box.width() - tw);
    y = place(size.position.y, box.top(), box.height() - th);
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    auto* p = reinterpret_cast<QPainter*>(hdc);
    if (!p)
        return;
    QRectF clip(bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    // The root's fill uses the painter's whole device rather than litehtml's clip box, and it
    // ignores any radius.
    if (bg.is_root) // the root's background covers the whole canvas
        clip = QRectF(QPointF(0, 0), QSizeF(p->device()->width(), p->device()->height()));
    if (clip.isEmpty())
        return;
    p->save();
    if (!bg.is_root && hasRadius(bg.border_radius)) {
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setClipPath(radiusPath(clip, bg.border_radius), Qt::IntersectClip);
    } else {
        p->setClipRect(clip, Qt::IntersectClip);
    }
    if (bg.color.alpha > 0)
        p->fillRect(clip, toQColor(bg.color));
    // The background colour is already under it. A gradient replaces the picture path entirely,
    // and its tiling is handled by drawGradientBackground.
    if (const auto gradient = gradientOf(bg.image.c_str())) {
        drawGradientBackground(*p, *gradient, bg, clip);
        p->restore();
        return;
    }

    const DecodedImage* img = bg.image.empty() ? nullptr : image(bg.image.c_str(), bg.baseurl.c_str());
    if (img && img->ok()) {
        // litehtml's computed image size wins when it is positive; otherwise the picture's natural
        // size is used.
        qreal tw = bg.image_size.width > 0 ? bg.image_size.width : img->naturalSize.width();
        qreal th = bg.image_size.height > 0 ? bg.image_size.height : img->naturalSize.height();
        qreal x = bg.position_x;
        qreal y = bg.position_y;
        if (m_backgroundSize && m_backgroundSize->kind != BackgroundSize::Kind::Auto && tw > 0 && th > 0)
            resizeBackground(*m_backgroundSize, bg, tw, th, x, y);
        QRectF area;
        // no-repeat paints one tile, repeat-x a tile-high band across the clip, repeat-y a
        // tile-wide band down it. Every other value paints the whole clip.
        switch (bg.repeat) {
        case litehtml::background_repeat_no_repeat:
            area = QRectF(x, y, tw, th);
            break;
        case litehtml::background_repeat_repeat_x:
            area = QRectF(clip.left(), y, clip.width(), th);
            break;
        case litehtml::background_repeat_repeat_y:
            area = QRectF(x, clip.top(), tw, clip.height());
            break;
        default:
            area = clip;
            break;
        }
        area = area.intersected(clip);
        if (!area.isEmpty() && tw > 0 && th > 0) {
            // A brush pattern repeats in both directions. The translation puts one tile's origin
            // at (x, y), and area alone limits where copies show.
            QBrush brush(img->image);
            QTransform t = QTransform::fromTranslate(x, y);
            // Scaling is needed only when the tile size differs from the decoded pixel size, and
            // only then is smooth sampling turned on.
            if (!qFuzzyCompare(tw, qreal(img->image.width())) || !qFuzzyCompare(th, qreal(img->image.height()))) {
                t.scale(tw / img->image.width(), th / img->image.height());
                p->setRenderHint(QPainter::SmoothPixmapTransform, true);
            }
            brush.setTransform(t);
            p->fillRect(area, brush);
        }
    }
    p->restore();
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool)
{
    auto* p = reinterpret_cast<QPainter*>(hdc);
    if (!p)
        return;
    const QRectF outer(draw_pos.x, draw_pos.y, draw_pos.width, draw_pos.height);
    if (outer.isEmpty())
        return;
    p->save();
    // Rounded borders are filled as one ring cut into four wedges. Every style, dotted and double
    // included, is painted there in its sideColor as a solid band.
    if (hasRadius(borders.radius)) {
        // Rounded: fill the ring between the outer and the inner curve, side by side.
        p->setRenderHint(QPainter::Antialiasing, true);
        const qreal l = visible(borders.left) ? borders.left.width : 0;
        const qreal t = visible(borders.top) ? borders.top.width : 0;
        const qreal r = visible(borders.right) ? borders.right.width : 0;
        const qreal b = visible(borders.bottom) ? borders.bottom.width : 0;
        const auto& rad = borders.radius;
        QPainterPath ring = radiusPath(outer, rad);
        // The inner curve's radii shrink by the adjacent widths: a 10 px corner with left 4 and
        // top 3 gives inner radii 6 by 7. Where a width exceeds its radius, roundedRect clamps
        // that radius to 0 and the inner corner turns square.
        ring = ring.subtracted(roundedRect(outer.adjusted(l, t, -r, -b), rad.top_left_x - l, rad.top_left_y - t,
                                           rad.top_right_x - r, rad.top_right_y - t, rad.bottom_right_x - r,
                                           rad.bottom_right_y - b, rad.bottom_left_x - l, rad.bottom_left_y - b));
        const litehtml::border* sides[] = {&borders.top, &borders.right, &borders.bottom, &borders.left};
        const Side names[] = {Side::Top, Side::Right, Side::Bottom, Side::Left};
        const QPointF c = outer.center();
        for (int i = 0; i < 4; ++i) {
            if (!visible(*sides[i]))
                continue;
            // The quadrant of the ring that belongs to this side.
            QPolygonF wedge;
            // big is the width plus the height, so every triangle reaches past the box. The split
            // lines run at 45° from the centre, so on a wide box they do not pass through the
            // corners.
            const qreal big = outer.width() + outer.height();
            switch (names[i]) {
            case Side::Top: wedge << c << QPointF(c.x() - big, c.y() - big) << QPointF(c.x() + big, c.y() - big); break;
            case Side::Right: wedge << c << QPointF(c.x() + big, c.y() - big) << QPointF(c.x() + big, c.y() + big); break;
            case Side::Bottom: wedge << c << QPointF(c.x() + big, c.y() + big) << QPointF(c.x() - big, c.y() + big); break;
            case Side::Left: wedge << c << QPointF(c.x() - big, c.y() + big) << QPointF(c.x() - big, c.y() - big); break;
            }
            QPainterPath wedgePath;
            wedgePath.addPolygon(wedge);
            p->fillPath(ring.intersected(wedgePath), sideColor(*sides[i], names[i]));
        }
    } else {
        // Straight borders are drawn without antialiasing, so their edges land on whole pixels.
        p->setRenderHint(QPainter::Antialiasing, false);
        // Sides are drawn in the order top, right, bottom, left; at the corners, a later side's
        // dashes paint over an earlier one's.
        if (visible(borders.top))
            drawStyledSide(*p, Side::Top, borders.top, outer, borders);
        if (visible(borders.right))
            drawStyledSide(*p, Side::Right, borders.right, outer, borders);
        if (visible(borders.bottom))
            drawStyledSide(*p, Side::Bottom, borders.bottom, outer, borders);
        if (visible(borders.left))
            drawStyledSide(*p, Side::Left, borders.left, outer, borders);
    }
    p->restore();
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius,
                             bool valid_x, bool valid_y)
{
    // Each call saves one painter state and counts it in m_clipDepth; del_clip restores one. The
    // two calls must be paired, or later painting inherits the clip.
    if (!m_painter)
        return;
    QRectF r(pos.x, pos.y, pos.width, pos.height);
    const qreal big = 1e6;
    // An axis litehtml marks invalid is stretched to ±1e6, so only the other axis clips.
    if (!valid_x) {
        r.setLeft(-big);
        r.setRight(big);
    }
    if (!valid_y) {
        r.setTop(-big);
        r.setBottom(big);
    }
    m_painter->save();
    ++m_clipDepth;
    // The rounded clip is used only when both axes are valid, since a stretched rectangle would
    // put the curves far off the page.
    if (valid_x && valid_y && hasRadius(radius))
        m_painter->setClipPath(radiusPath(r, radius), Qt::IntersectClip);
    else
        m_painter->setClipRect(r, Qt::IntersectClip);
}

void PageContainer::del_clip()
{
    // The depth check stops del_clip from restoring painter states that set_clip never saved.
    if (m_painter && m_clipDepth > 0) {
        m_painter->restore();
        --m_clipDepth;
    }
}

} // namespace qb::render
