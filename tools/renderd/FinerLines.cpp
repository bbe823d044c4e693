#include "tools/renderd/FinerLines.h"
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <optional>

namespace qb {

namespace {

// A length as CSS writes it: a number and its unit, lower-cased ("" for a bare number).
struct Length {
    double value = 0;
    QString unit;
};

std::optional<Length> parseLength(QStringView text)
{
    static const QRegularExpression form(QStringLiteral(R"re(^\s*([+]?(?:\d+\.?\d*|\.\d+))\s*(px|pt|pc|in|cm|mm|em|rem|ex|ch|%)?\s*(?:!\s*important\s*)?$)re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return Length{m.captured(1).toDouble(), m.captured(2).toLower()};
}

// An absolute length in CSS pixels; nullopt for a relative one.
std::optional<double> pixels(const Length& l)
{
    if (l.unit == u"px")
        return l.value;
    if (l.unit == u"pt")
        return l.value * 4 / 3;
    if (l.unit == u"pc")
        return l.value * 16;
    if (l.unit == u"in")
        return l.value * 96;
    if (l.unit == u"cm")
        return l.value * 96 / 2.54;
    if (l.unit == u"mm")
        return l.value * 96 / 25.4;
    return std::nullopt;
}

bool whole(double v) { return std::abs(v - std::round(v)) < 1.0 / 64; }

// Whether a line height, with the font size of the same rule where it has one, comes to a
// fraction of a pixel (or may).
bool fractional(const Length& lineHeight, std::optional<double> fontSize)
{
    if (const auto px = pixels(lineHeight))
        return !whole(*px);
    if (lineHeight.unit == u"ex" || lineHeight.unit == u"ch")
        return true; // depends on the font's own measures
    const double factor = lineHeight.unit == u"%" ? lineHeight.value / 100 : lineHeight.value;
    if (lineHeight.unit == u"rem")
        return !whole(16 * factor);
    if (fontSize)
        return !whole(*fontSize * factor);
    return !whole(factor);
}

// The declarations of one rule or style attribute.
bool blockIsFractional(QStringView block)
{
    std::optional<Length> lineHeight;
    std::optional<double> fontSize;
    for (const QStringView declaration : block.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toString().toLower();
        const QStringView value = declaration.mid(colon + 1).trimmed();
        if (name == u"line-height") {
            if (auto l = parseLength(value))
                lineHeight = l;
        } else if (name == u"font-size") {
            if (const auto l = parseLength(value))
                fontSize = pixels(*l);
        } else if (name == u"font") {
            // The shorthand: ... SIZE[/LINE-HEIGHT] FAMILY
            static const QRegularExpression sizes(QStringLiteral(R"re((?:^|\s)([+]?[\d.]+[a-z%]*)\s*(?:/\s*([+]?[\d.]+[a-z%]*))?\s+\S)re"),
                                                  QRegularExpression::CaseInsensitiveOption);
            if (const auto m = sizes.match(value); m.hasMatch()) {
                if (const auto size = parseLength(m.capturedView(1)))
                    fontSize = pixels(*size);
                if (m.hasCaptured(2))
                    if (auto l = parseLength(m.capturedView(2)))
                        lineHeight = l;
            }
        }
    }
    return lineHeight && fractional(*lineHeight, fontSize);
}

} // namespace

bool needsFinerLines(const QByteArray& html)
{
    const QString text = QString::fromLatin1(html); // the names and numbers are ASCII whatever the charset
    // Rules of style sheets, and style attributes.
    static const QRegularExpression blocks(QStringLiteral(R"re(\{([^{}]*)\}|\bstyle\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto it = blocks.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        for (int group = 1; group <= 3; ++group)
            if (m.hasCaptured(group) && blockIsFractional(m.capturedView(group)))
                return true;
    }
    return false;
}

} // namespace qb
