// Gradients: the brushes CSS gradients paint with.
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageFont.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>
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
    const size_t at = lower.find("linear-gradient(");
    if (at == std::string::npos || box.isEmpty())
        return std::nullopt;
    const bool legacySyntax = at > 0 && lower[at - 1] == '-';
    const size_t open = at + 15;
    size_t close = open;
    for (int depth = 0; close < css.size(); ++close) {
        if (css[close] == '(')
            ++depth;
        else if (css[close] == ')' && --depth == 0)
            break;
    }
    if (close >= css.size())
        return std::nullopt;
    std::vector<std::string> args;
    {
        std::string cur;
        int depth = 0;
        for (size_t i = open + 1; i < close; ++i) {
            const char c = css[i];
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (c == ',' && depth == 0) {
                args.push_back(stripped(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        args.push_back(stripped(cur));
    }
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
    QLinearGradient gradient(centre - direction * half, centre + direction * half);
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
        if (colour.empty())
            continue;
        Stop stop;
        stop.colour = toQColor(litehtml::web_color::from_string(colour.c_str(), nullptr));
        if (!position.empty()) {
            char* end = nullptr;
            const double v = std::strtod(position.c_str(), &end);
            if (end && *end == '%')
                stop.at = v / 100;
            else if (end && std::strncmp(end, "px", 2) == 0 && half > 0)
                stop.at = v / (2 * half);
        }
        stops.push_back(stop);
    }
    if (stops.empty())
        return std::nullopt;
    if (stops.size() == 1)
        return QBrush(stops.front().colour);
    // Stops without a position share the room between their neighbours evenly.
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
    for (const Stop& stop : stops)
        gradient.setColorAt(std::clamp<qreal>(stop.at, 0, 1), stop.colour);
    return QBrush(gradient);
}

} // namespace qb::render
