// Gradients: the brushes CSS gradients paint with.
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageFont.h"

#include "miniatures/instant/CssFixups.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <utility>
#include <vector>

namespace qb::render {

namespace {

std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string stripped(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (const char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// "12px", "40%" (of whole), "0": pixels; nullopt for anything else.
std::optional<qreal> lengthOf(const std::string& word, qreal whole)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || !std::isfinite(v))
        return std::nullopt;
    const std::string unit = end;
    if (unit == "%")
        return v * whole / 100;
    if (unit == "px" || (unit.empty() && v == 0))
        return v;
    return std::nullopt;
}

// The colour stops of a gradient whose line (or ray) is length long: each stop at its
// place between 0 and 1, the ones without a place shared out evenly between their
// neighbours.
QGradientStops colourStops(const std::vector<std::string>& args, qreal length)
{
    struct Stop {
        QColor colour;
        qreal at = -1;
    };
    std::vector<Stop> stops;
    for (const std::string& arg : args) {
        const size_t paren = arg.find(')');
        const size_t split = arg.find('(') != std::string::npos && paren != std::string::npos ? paren + 1 : arg.find(' ');
        const std::string colour = stripped(arg.substr(0, split));
        const std::string position = split == std::string::npos ? std::string() : stripped(arg.substr(split));
        // A bare position between two stops is a hint for the midpoint: left out.
        if (colour.empty() || std::isdigit(static_cast<unsigned char>(colour[0])) || colour[0] == '.')
            continue;
        Stop stop;
        stop.colour = lowered(colour) == "transparent" ? QColor(0, 0, 0, 0)
                                                       : toQColor(litehtml::web_color::from_string(colour.c_str(), nullptr));
        if (!position.empty() && length > 0)
            if (const auto at = lengthOf(position.substr(0, position.find(' ')), length))
                stop.at = *at / length;
        stops.push_back(stop);
    }
    QGradientStops out;
    if (stops.empty())
        return out;
    if (stops.front().at < 0)
        stops.front().at = 0;
    if (stops.back().at < 0)
        stops.back().at = 1;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (stops[i].at >= 0) {
            stops[i].at = std::max(stops[i].at, stops[i - 1].at);
            continue;
        }
        size_t j = i;
        while (stops[j].at < 0)
            ++j;
        const qreal from = stops[i - 1].at, to = std::max(from, stops[j].at);
        for (size_t k = i; k < j; ++k)
            stops[k].at = from + (to - from) * qreal(k - i + 1) / qreal(j - i + 1);
    }
    // Browsers blend towards a transparent stop with the neighbour's colour fading out
    // (premultiplied); Qt blends towards transparent black and greys the way there. A
    // transparent stop takes the colour of the stop on either side of it instead.
    const auto faded = [](QColor c) {
        c.setAlpha(0);
        return c;
    };
    for (size_t i = 0; i < stops.size(); ++i) {
        const qreal at = std::clamp<qreal>(stops[i].at, 0, 1);
        if (stops[i].colour.alpha() != 0) {
            out.append({at, stops[i].colour});
            continue;
        }
        const bool before = i > 0 && stops[i - 1].colour.alpha() != 0;
        const bool after = i + 1 < stops.size() && stops[i + 1].colour.alpha() != 0;
        if (before)
            out.append({at, faded(stops[i - 1].colour)});
        if (after && !(before && stops[i - 1].colour.rgb() == stops[i + 1].colour.rgb()))
            out.append({at, faded(stops[i + 1].colour)});
        if (!before && !after)
            out.append({at, stops[i].colour});
    }
    // Qt keeps one stop of those at the same place; a hard edge between two colours
    // ("#f00 50%, #00f 50%") needs both, a hair apart.
    constexpr qreal hair = 1e-5;
    for (qsizetype i = 1; i < out.size(); ++i)
        out[i].first = std::max(out[i].first, out[i - 1].first + hair);
    if (!out.isEmpty() && out.back().first > 1) {
        out.back().first = 1;
        for (qsizetype i = out.size() - 2; i >= 0 && out[i].first > out[i + 1].first - hair; --i)
            out[i].first = out[i + 1].first - hair;
    }
    return out;
}

struct RadialShape {
    QPointF centre;
    qreal rx = 0, ry = 0;
};

// The centre and radii of a radial gradient over box, from its leading arguments
// ("circle at 30% 0", "ellipse farthest-corner", or the prefixed "center, ellipse cover"),
// which are taken off args.
RadialShape radialShape(std::vector<std::string>& args, bool legacySyntax, const QRectF& box)
{
    static const char* const keywords[] = {"circle", "ellipse", "closest-side", "closest-corner", "farthest-side",
                                            "farthest-corner", "contain", "cover", "at", "left", "right", "top",
                                            "bottom", "center"};
    const auto describes = [](const std::string& arg) {
        const auto w = words(lowered(arg));
        if (w.empty())
            return false;
        const char first = w.front()[0];
        return std::isdigit(static_cast<unsigned char>(first)) || first == '.' || first == '-'
               || std::any_of(std::begin(keywords), std::end(keywords), [&](const char* k) { return w.front() == k; });
    };
    std::vector<std::string> sizing, position;
    if (!args.empty() && describes(args.front())) {
        auto w = words(lowered(args.front()));
        args.erase(args.begin());
        const auto at = std::find(w.begin(), w.end(), "at");
        if (at != w.end()) {
            position.assign(at + 1, w.end());
            sizing.assign(w.begin(), at);
        } else if (legacySyntax) {
            // The prefixed form gives the centre first and the shape in a second argument.
            position = w;
            if (!args.empty() && describes(args.front())) {
                sizing = words(lowered(args.front()));
                args.erase(args.begin());
            }
        } else {
            sizing = w;
        }
    }
    // The centre: keywords, percentages or pixels, one or two of them.
    qreal cx = box.width() / 2, cy = box.height() / 2;
    bool xSet = false;
    for (size_t i = 0; i < position.size() && i < 2; ++i) {
        const std::string& p = position[i];
        if (p == "left" || p == "right") {
            cx = p == "left" ? 0 : box.width();
            xSet = true;
        } else if (p == "top" || p == "bottom") {
            cy = p == "top" ? 0 : box.height();
        } else if (p == "center") {
            (xSet || i == 1 ? cy : cx) = (xSet || i == 1 ? box.height() : box.width()) / 2;
            xSet = xSet || i == 0;
        } else if (!xSet && i == 0) {
            cx = lengthOf(p, box.width()).value_or(cx);
            xSet = true;
        } else {
            cy = lengthOf(p, box.height()).value_or(cy);
        }
    }
    RadialShape shape;
    shape.centre = box.topLeft() + QPointF(cx, cy);
    bool circle = false;
    std::string extent = "farthest-corner";
    std::vector<qreal> radii;
    for (const std::string& s : sizing) {
        if (s == "circle")
            circle = true;
        else if (s == "ellipse")
            circle = false;
        else if (s == "contain" || s == "closest-side")
            extent = "closest-side";
        else if (s == "cover" || s == "farthest-corner")
            extent = "farthest-corner";
        else if (s == "closest-corner" || s == "farthest-side")
            extent = s;
        else if (const auto r = lengthOf(s, radii.empty() ? box.width() : box.height()))
            radii.push_back(std::max<qreal>(0, *r));
    }
    if (radii.size() == 1 || (radii.size() >= 2 && circle)) {
        shape.rx = shape.ry = radii.front();
        return shape;
    }
    if (radii.size() >= 2) {
        shape.rx = radii[0];
        shape.ry = radii[1];
        return shape;
    }
    const qreal dx[] = {cx, box.width() - cx}, dy[] = {cy, box.height() - cy};
    const bool closest = extent.rfind("closest", 0) == 0;
    const auto pick = [closest](qreal a, qreal b) { return closest ? std::min(a, b) : std::max(a, b); };
    const qreal sideX = pick(std::abs(dx[0]), std::abs(dx[1])), sideY = pick(std::abs(dy[0]), std::abs(dy[1]));
    const bool corner = extent.find("corner") != std::string::npos;
    if (circle) {
        shape.rx = corner ? std::hypot(sideX, sideY) : pick(sideX, sideY);
    } else {
        // An ellipse through the corner keeps the proportions of the one touching the sides.
        shape.rx = sideX * (corner ? std::sqrt(2.0) : 1.0);
        shape.ry = sideY * (corner ? std::sqrt(2.0) : 1.0);
        return shape;
    }
    shape.ry = shape.rx;
    return shape;
}

// The direction a gradient runs in, as a unit vector in page coordinates (y down), from
// its first argument; nullopt when that argument is a colour stop.
std::optional<QPointF> gradientDirection(const std::string& arg, bool legacySyntax, const QRectF& box)
{
    const std::string a = lowered(arg);
    const auto angle = [](double degrees) {
        const double r = degrees * M_PI / 180.0;
        return QPointF(std::sin(r), -std::cos(r));
    };
    for (const auto& [unit, perDegree] : {std::pair{"deg", 1.0}, {"grad", 0.9}, {"rad", 180.0 / M_PI}, {"turn", 360.0}}) {
        const size_t n = std::strlen(unit);
        if (a.size() > n && a.compare(a.size() - n, n, unit) == 0) {
            char* end = nullptr;
            const double v = std::strtod(a.c_str(), &end);
            if (end != a.c_str() + (a.size() - n) || !std::isfinite(v))
                return std::nullopt;
            // The prefixed syntax counts its angles from the right, anticlockwise.
            return legacySyntax ? angle(90 - v * perDegree) : angle(v * perDegree);
        }
    }
    // Sides: "to right", or the prefixed syntax's starting side ("left").
    std::string sides = a;
    bool towards = true;
    if (sides.rfind("to ", 0) == 0)
        sides = sides.substr(3);
    else if (legacySyntax)
        towards = false;
    else
        return std::nullopt;
    int sx = 0, sy = 0;
    for (const std::string& word : {std::string("left"), std::string("right"), std::string("top"), std::string("bottom")})
        if (sides.find(word) != std::string::npos)
            (word == "left" || word == "right" ? sx : sy) = word == "left" || word == "top" ? -1 : 1;
    if (sx == 0 && sy == 0)
        return std::nullopt;
    if (!towards) {
        sx = -sx;
        sy = -sy;
    }
    // Towards a corner the gradient runs across the other diagonal.
    QPointF d = sx && sy ? QPointF(sx * box.height(), sy * box.width()) : QPointF(sx, sy);
    const qreal length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF(0, 1);
}

} // namespace

std::optional<QBrush> PageContainer::gradientBrush(const std::string& css, const QRectF& box)
{
    const std::string lower = lowered(css);
    const size_t open = lower.find('(');
    if (open == std::string::npos || box.isEmpty())
        return std::nullopt;
    std::string name = stripped(lower.substr(0, open));
    bool legacySyntax = false;
    for (const char* prefix : {"-webkit-", "-moz-", "-o-", "-ms-"})
        if (name.rfind(prefix, 0) == 0) {
            name.erase(0, std::strlen(prefix));
            legacySyntax = true;
        }
    const bool radial = name == "radial-gradient";
    if (!radial && name != "linear-gradient")
        return std::nullopt;
    const size_t close = closingParen(css, open);
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> args = splitArguments(css.substr(open + 1, close - open - 1));
    if (!radial) {
        QPointF direction(0, 1); // to bottom
        if (!args.empty())
            if (const auto d = gradientDirection(args.front(), legacySyntax, box)) {
                direction = *d;
                args.erase(args.begin());
            }
        // The gradient line runs through the centre, long enough for the corners to lie on
        // its ends' perpendiculars.
        const qreal half = (std::abs(box.width() * direction.x()) + std::abs(box.height() * direction.y())) / 2;
        const QPointF centre = box.center();
        const QGradientStops stops = colourStops(args, 2 * half);
        if (stops.empty())
            return std::nullopt;
        if (stops.size() == 1)
            return QBrush(stops.front().second);
        QLinearGradient gradient(centre - direction * half, centre + direction * half);
        gradient.setStops(stops);
        return QBrush(gradient);
    }
    const RadialShape shape = radialShape(args, legacySyntax, box);
    const QGradientStops stops = colourStops(args, shape.rx);
    if (stops.empty())
        return std::nullopt;
    if (stops.size() == 1 || shape.rx <= 0 || shape.ry <= 0)
        return QBrush(stops.back().second);
    // Qt's radial gradients are circles: one of radius rx, squeezed to the ellipse.
    QRadialGradient gradient(QPointF(0, 0), shape.rx);
    gradient.setStops(stops);
    QBrush brush(gradient);
    brush.setTransform(QTransform::fromTranslate(shape.centre.x(), shape.centre.y()).scale(1, shape.ry / shape.rx));
    return brush;
}

void PageContainer::drawGradientBackground(QPainter& p, const std::string& gradient, const litehtml::background_paint& bg,
                                           const QRectF& clip) const
{
    const QRectF origin(bg.origin_box.x, bg.origin_box.y, bg.origin_box.width, bg.origin_box.height);
    if (origin.isEmpty())
        return;
    // A gradient has no size of its own: it is as large as the box it is placed in,
    // unless background-size gives it a size.
    QRectF tile = origin;
    if (m_backgroundSize && m_backgroundSize->kind == BackgroundSize::Kind::Explicit) {
        const BackgroundSize& size = *m_backgroundSize;
        const qreal w = size.width.is_predefined() ? origin.width() : size.width.calc_percent(int(origin.width()));
        const qreal h = size.height.is_predefined() ? origin.height() : size.height.calc_percent(int(origin.height()));
        tile.setSize(QSizeF(std::max<qreal>(w, 1), std::max<qreal>(h, 1)));
        const auto place = [](const litehtml::css_length& pos, qreal from, qreal room) {
            return from + (pos.units() == litehtml::css_units_percentage ? room * pos.val() / 100.0 : pos.val());
        };
        tile.moveTo(place(size.position.x, origin.left(), origin.width() - tile.width()),
                    place(size.position.y, origin.top(), origin.height() - tile.height()));
    }
    const auto brush = gradientBrush(gradient, tile);
    if (!brush)
        return;
    const bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    QRectF area = tile;
    if (repeatX)
        area.setCoords(clip.left(), area.top(), clip.right(), area.bottom());
    if (repeatY)
        area.setCoords(area.left(), clip.top(), area.right(), clip.bottom());
    area = area.intersected(clip);
    if (area.isEmpty())
        return;
    // Where the repeats would show no more than a sliver (the border around a box whose
    // padding box the gradient fills), the gradient's end colours go on instead.
    const auto covers = [](qreal tileLength, qreal areaLength) { return areaLength <= tileLength * 1.1 + 2; };
    if (covers(tile.width(), area.width()) && covers(tile.height(), area.height())) {
        p.fillRect(area, *brush);
        return;
    }
    // Repeated: one tile drawn, then laid out like a picture.
    const QSize pixels(int(std::ceil(tile.width())), int(std::ceil(tile.height())));
    if (qint64(pixels.width()) * pixels.height() > 4'000'000) {
        p.fillRect(area, *brush);
        return;
    }
    QImage once(pixels, QImage::Format_ARGB32_Premultiplied);
    once.fill(Qt::transparent);
    {
        QPainter t(&once);
        t.fillRect(QRectF(QPointF(0, 0), tile.size()), *gradientBrush(gradient, QRectF(QPointF(0, 0), tile.size())));
    }
    QBrush tiles(once);
    tiles.setTransform(QTransform::fromTranslate(tile.left(), tile.top()));
    p.fillRect(area, tiles);
}

} // namespace qb::render
