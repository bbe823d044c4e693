#include "miniatures/instant/FinerLines.h"
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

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

// What one rule or style attribute says of lines and letters.
struct Rule {
    std::optional<Length> lineHeight;
    std::optional<double> fontSize; // in CSS pixels
};

Rule readRule(QStringView block)
{
    Rule rule;
    for (const QStringView declaration : block.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toString().toLower();
        const QStringView value = declaration.mid(colon + 1).trimmed();
        if (name == u"line-height") {
            if (auto l = parseLength(value))
                rule.lineHeight = l;
        } else if (name == u"font-size") {
            if (const auto l = parseLength(value))
                rule.fontSize = pixels(*l);
        } else if (name == u"font") {
            // The shorthand: ... SIZE[/LINE-HEIGHT] FAMILY
            static const QRegularExpression sizes(QStringLiteral(R"re((?:^|\s)([+]?[\d.]+[a-z%]*)\s*(?:/\s*([+]?[\d.]+[a-z%]*))?\s+\S)re"),
                                                  QRegularExpression::CaseInsensitiveOption);
            if (const auto m = sizes.match(value); m.hasMatch()) {
                if (const auto size = parseLength(m.capturedView(1)))
                    rule.fontSize = pixels(*size);
                if (m.hasCaptured(2))
                    if (auto l = parseLength(m.capturedView(2)))
                        rule.lineHeight = l;
            }
        }
    }
    return rule;
}

// The line height in CSS pixels, with the font size of its own rule or else `fontSize`;
// nullopt where it depends on the font's own measures.
std::optional<double> lineHeightPixels(const Length& l, double fontSize)
{
    if (const auto px = pixels(l))
        return px;
    if (l.unit == u"ex" || l.unit == u"ch")
        return std::nullopt;
    if (l.unit == u"rem")
        return 16 * l.value;
    return fontSize * (l.unit == u"%" ? l.value / 100 : l.value);
}

// How far a line of `height` CSS pixels ends from where it should, in CSS pixels, when the
// engine cuts it to whole device pixels at `scale`.
double errorPerLine(double height, int scale)
{
    const double device = height * scale;
    return (device - std::floor(device + 1e-6)) / scale;
}

} // namespace

int finerLinesScale(const QByteArray& html)
{
    // One pass over the page, whatever it holds: every search below starts past the last.
    struct Found {
        Rule rule;
        bool body = false;
    };
    std::vector<Found> rules;
    const char* d = html.constData();
    const qsizetype n = html.size();
    const auto ruleOf = [&](qsizetype from, qsizetype to) {
        return readRule(QString::fromLatin1(d + from, to - from)); // names and numbers are ASCII
    };

    // Style sheet rules: a '{' and the '}' after it with no brace between. What stands
    // since the brace before is the selector; of it, the end is enough to know the body's.
    static const QRegularExpression bodySelector(QStringLiteral(R"re((^|[\s,>}])body\s*(,|$))re"),
                                                 QRegularExpression::CaseInsensitiveOption);
    qsizetype previous = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == '}') {
            previous = i;
            continue;
        }
        if (d[i] != '{')
            continue;
        qsizetype j = i + 1;
        while (j < n && d[j] != '{' && d[j] != '}')
            ++j;
        if (j < n && d[j] == '}') {
            const qsizetype from = std::max(previous + 1, i - 256);
            const bool body = bodySelector.match(QString::fromLatin1(d + from, i - from).trimmed()).hasMatch();
            rules.push_back({ruleOf(i + 1, j), body});
            previous = i = j;
        } else {
            previous = i; // a group rule such as @media: its rules come next
            i = j - 1;
        }
    }

    // Style attributes in either quotes; the body's own is known by its tag.
    const QByteArray lower = html.toLower();
    qsizetype nextQuote[2] = {0, 0}; // the next '"' and '\'' found so far (-1: none left)
    for (qsizetype at = lower.indexOf("style"); at >= 0; at = lower.indexOf("style", at + 5)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(d[at - 1])))
            continue;
        qsizetype k = at + 5;
        while (k < n && std::isspace(static_cast<unsigned char>(d[k])))
            ++k;
        if (k >= n || d[k] != '=')
            continue;
        ++k;
        while (k < n && std::isspace(static_cast<unsigned char>(d[k])))
            ++k;
        if (k >= n || (d[k] != '"' && d[k] != '\''))
            continue;
        const int q = d[k] == '"' ? 0 : 1;
        if (nextQuote[q] >= 0 && nextQuote[q] <= k)
            nextQuote[q] = lower.indexOf(d[k], k + 1);
        if (nextQuote[q] < 0)
            continue;
        qsizetype tag = at - 1;
        while (tag >= 0 && at - tag < 512 && d[tag] != '<' && d[tag] != '>')
            --tag;
        const bool body = tag >= 0 && d[tag] == '<' && lower.mid(tag + 1, 4) == "body"
                          && (tag + 5 >= n || !std::isalnum(static_cast<unsigned char>(d[tag + 5])));
        rules.push_back({ruleOf(k + 1, nextQuote[q]), body});
        at = nextQuote[q] - 4; // on past the value
    }

    double bodyFontSize = 16;
    for (const Found& f : rules)
        if (f.body && f.rule.fontSize)
            bodyFontSize = *f.rule.fontSize;
    std::vector<double> heights;
    for (const Found& f : rules)
        if (f.rule.lineHeight)
            if (const auto h = lineHeightPixels(*f.rule.lineHeight, f.rule.fontSize.value_or(bodyFontSize)))
                heights.push_back(*h);

    const auto worst = [&](int scale) {
        double e = 0;
        for (const double h : heights)
            e = std::max(e, errorPerLine(h, scale));
        return e;
    };
    // A larger scale has to do better by more than the arithmetic's noise: 23.2 px loses
    // a fifth of a pixel per line at 1, 2 and 3 alike.
    constexpr double kCloseEnough = 0.1 + 1e-9, kBetter = 0.02;
    int scale = 1;
    double error = worst(1);
    for (int larger : {2, 3}) {
        if (error <= kCloseEnough)
            break;
        if (const double e = worst(larger); e < error - kBetter) {
            scale = larger;
            error = e;
        }
    }
    return scale;
}

} // namespace qb
