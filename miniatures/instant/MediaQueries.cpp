/*
 * Decides whether CSS media query lists match a fixed description of the window, and rewrites
 * style text according to those answers. A list is lower-cased and split at top-level commas. Each
 * query is cut into words and parenthesised groups and then read as an optional media type with a
 * condition of and-ed or or-ed groups. Each group holds a feature test, a range test or a nested
 * condition. A three-valued result lets anything unreadable make its query fail instead of letting
 * a not turn it into a match. resolveMediaRules scans the text past comments and strings. It keeps
 * the inner rules of matching @media blocks without their wrapper and drops the blocks that do not
 * match. It keeps matching @import rules without their media list and drops the rest.
 */
#include "miniatures/instant/MediaQueries.h"

#include "miniatures/instant/CssFixups.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qb::render {
namespace {

using std::string_view;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// A digit cannot start a word, so a bare number such as 600px outside parentheses makes tokens
// give up.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

string_view trimmed(string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// substr clamps to the end, so a string shorter than the prefix simply compares unequal.
bool startsWith(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A query cut into words and parenthesised groups. Anything else (a function such as
// "and(", a stray sign) makes the query unreadable.
struct Token {
    bool group = false; // the text inside "( ... )"; otherwise a word
    string_view text;
};

// Example: "only screen and (min-width: 600px)" gives the words only, screen and and, followed by
// one group holding "min-width: 600px". closingParen finds a group's end, and nested parentheses
// stay as raw text inside the group for later parsing.
std::optional<std::vector<Token>> tokens(string_view s)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        if (isSpace(s[i])) {
            ++i;
        } else if (s[i] == '(') {
            const size_t close = closingParen(s, i);
            if (close == string_view::npos)
                return std::nullopt;
            out.push_back({true, s.substr(i + 1, close - i - 1)});
            i = close + 1;
        } else if (isIdentStart(s[i])) {
            const size_t start = i;
            while (i < s.size() && isIdentChar(s[i]))
                ++i;
            // A word running straight into '(' is a function call such as "and(", which no query
            // accepts.
            if (i < s.size() && s[i] == '(')
                return std::nullopt;
            out.push_back({false, s.substr(start, i - start)});
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A number as CSS writes it ("640", "-.5", "1e3"), read from the front of s; s is left
// holding what follows.
std::optional<double> takeNumber(string_view& s)
{
    // A fraction needs digits after its dot, so "5." is refused, while ".5" and "5" are read.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t digitsFrom = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    bool digits = i > digitsFrom;
    if (i < s.size() && s[i] == '.') {
        const size_t fraction = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (i == fraction)
            return std::nullopt;
        digits = true;
    }
    if (!digits)
        return std::nullopt;
    // The exponent is taken only when digits follow it, so in "2em" the e stays behind as the
    // start of the unit, while "1e3px" reads as 1000 followed by "px".
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-'))
            ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e])))
                ++e;
            i = e;
        }
    }
    const double v = std::strtod(std::string(s.substr(0, i)).c_str(), nullptr);
    s.remove_prefix(i);
    // s has already been advanced when an overflowing value such as 1e999 comes back empty.
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// What a feature's values are.
enum class Kind { Length, Ratio, Resolution, Number, Keyword };

struct Feature {
    Kind kind;
    double value = 0;           // for all but keywords, in px, dppx or as a plain number
    string_view keyword = {};   // for keywords
};

// Answers a feature name with the window's sizes or a fixed value. Ratios come out as 0 when the
// height is 0, and a square window counts as portrait. color reports 8; color-index, monochrome
// and grid report 0. An unknown name gives nothing, and its caller turns that into Unreadable.
std::optional<Feature> feature(string_view name, const MediaWindow& w)
{
    struct Fixed {
        const char* name;
        const char* keyword;
    };
    // What a desktop browser answers with no pointing device, no scripts and its light
    // colour scheme, as the miniatures are drawn.
    static const Fixed keywords[] = {
        {"prefers-color-scheme", "light"}, {"prefers-reduced-motion", "no-preference"},
        {"prefers-contrast", "no-preference"}, {"prefers-reduced-transparency", "no-preference"},
        {"forced-colors", "none"}, {"hover", "none"},
        {"any-hover", "none"}, {"pointer", "none"}, {"any-pointer", "none"}, {"update", "fast"},
        {"display-mode", "browser"}, {"dynamic-range", "standard"}, {"color-gamut", "srgb"},
        {"scripting", "none"}, {"-webkit-transform-3d", "1"}};
    if (name == "width")
        return Feature{Kind::Length, w.width};
    if (name == "height")
        return Feature{Kind::Length, w.height};
    if (name == "device-width")
        return Feature{Kind::Length, w.screenWidth};
    if (name == "device-height")
        return Feature{Kind::Length, w.screenHeight};
    if (name == "aspect-ratio")
        return Feature{Kind::Ratio, w.height > 0 ? w.width / w.height : 0};
    if (name == "device-aspect-ratio")
        return Feature{Kind::Ratio, w.screenHeight > 0 ? w.screenWidth / w.screenHeight : 0};
    if (name == "resolution")
        return Feature{Kind::Resolution, w.pixelRatio};
    if (name == "-webkit-device-pixel-ratio")
        return Feature{Kind::Number, w.pixelRatio};
    if (name == "color")
        return Feature{Kind::Number, 8};
    if (name == "color-index" || name == "monochrome" || name == "grid")
        return Feature{Kind::Number, 0};
    if (name == "orientation")
        return Feature{Kind::Keyword, 0, w.height >= w.width ? "portrait" : "landscape"};
    for (const Fixed& f : keywords)
        if (name == f.name)
            return Feature{Kind::Keyword, 0, f.keyword};
    return std::nullopt;
}

// A value of the given kind, the whole of s; in the feature's units.
std::optional<double> value(string_view s, Kind kind, const MediaWindow& w)
{
    // After the number, the rest of s must be exactly a unit the kind accepts; a space before the
    // unit, as in "600 px", is refused.
    s = trimmed(s);
    const auto number = takeNumber(s);
    if (!number)
        return std::nullopt;
    std::string unit(s);
    // A ratio may be a bare number or "a / b" with spaces allowed around the slash and a positive
    // denominator. Example: "16/9" gives about 1.778.
    if (kind == Kind::Ratio) {
        if (unit.empty())
            return number;
        string_view rest = trimmed(s);
        if (rest.empty() || rest.front() != '/')
            return std::nullopt;
        rest = trimmed(rest.substr(1));
        const auto denominator = takeNumber(rest);
        if (!denominator || !rest.empty() || *denominator <= 0)
            return std::nullopt;
        return *number / *denominator;
    }
    if (kind == Kind::Number)
        return unit.empty() ? number : std::nullopt;
    // Resolutions are compared in dppx: 96dpi is 1, so 192dpi gives 2, and dpcm goes through
    // inches first.
    if (kind == Kind::Resolution) {
        if (unit == "dppx" || unit == "x")
            return number;
        if (unit == "dpi")
            return *number / 96;
        if (unit == "dpcm")
            return *number * 2.54 / 96;
        return std::nullopt;
    }
    // Lengths; em and rem are the browser's initial font size, whatever the page says.
    if (unit.empty())
        return *number == 0 ? number : std::nullopt;
    struct Unit {
        const char* name;
        double px;
    };
    // Font-relative units use fixed sizes of 16 px for em, rem and pc, and 8 px for ex and ch.
    // Viewport units scale with the window. Example: 40em is 640 px. The names are lower case,
    // which matches because mediaQueryListMatches lower-cases its input.
    const Unit units[] = {{"px", 1}, {"em", 16}, {"rem", 16}, {"ex", 8}, {"ch", 8}, {"pt", 96.0 / 72},
                          {"pc", 16}, {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"q", 96 / 101.6},
                          {"vw", w.width / 100}, {"vh", w.height / 100},
                          {"vmin", std::min(w.width, w.height) / 100}, {"vmax", std::max(w.width, w.height) / 100}};
    for (const Unit& u : units)
        if (unit == u.name)
            return *number * u.px;
    return std::nullopt;
}

// Unreadable is kept apart from False, so a not in front of something unreadable does not turn it
// into a match.
enum class Truth { False, True, Unreadable };

Truth truth(bool b) { return b ? Truth::True : Truth::False; }

// The tolerance grows with the size of b but never drops below 1e-9, so an aspect ratio obtained
// by division, such as 1600/900, still equals 16/9.
bool same(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

// "<", "<=", ">", ">=" or "=" between actual and wanted.
bool compare(double actual, string_view op, double wanted)
{
    // The strict operators exclude values within the tolerance of same, and an unknown operator
    // yields false.
    if (op == "=")
        return same(actual, wanted);
    if (op == "<")
        return actual < wanted && !same(actual, wanted);
    if (op == "<=")
        return actual < wanted || same(actual, wanted);
    if (op == ">")
        return actual > wanted && !same(actual, wanted);
    if (op == ">=")
        return actual > wanted || same(actual, wanted);
    return false;
}

// Used when the feature stands to the right, so "400px < width" is checked as width > 400px; "="
// comes back unchanged.
string_view mirrored(string_view op)
{
    if (op == "<")
        return ">";
    if (op == "<=")
        return ">=";
    if (op == ">")
        return "<";
    if (op == ">=")
        return "<=";
    return op;
}

bool isFeatureName(string_view s)
{
    return !s.empty() && isIdentStart(s.front()) && std::all_of(s.begin(), s.end(), isIdentChar);
}

// "(width >= 600px)", "(600px <= width < 800px)", "(400px < width)".
Truth rangeFeature(string_view s, const MediaWindow& w)
{
    // "<=" and ">=" are read as one operator, while "=<" splits into "=" and "<" around an empty
    // part, which no feature name matches.
    std::vector<string_view> parts, ops;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '<' && s[i] != '>' && s[i] != '=')
            continue;
        parts.push_back(trimmed(s.substr(from, i - from)));
        const size_t length = (s[i] != '=' && i + 1 < s.size() && s[i + 1] == '=') ? 2 : 1;
        ops.push_back(s.substr(i, length));
        i += length - 1;
        from = i + 1;
    }
    parts.push_back(trimmed(s.substr(from)));
    // A range test holds one or two operators; "a < b < c < d" is unreadable.
    if (ops.empty() || ops.size() > 2)
        return Truth::Unreadable;
    const auto ranged = [&](string_view name) -> std::optional<Feature> {
        if (!isFeatureName(name))
            return std::nullopt;
        const auto f = feature(name, w);
        return f && f->kind != Kind::Keyword ? f : std::nullopt;
    };
    // With one operator the feature may stand on either side, and its left-hand name is tried
    // first.
    if (ops.size() == 1) {
        if (const auto f = ranged(parts[0])) {
            const auto v = value(parts[1], f->kind, w);
            return v ? truth(compare(f->value, ops[0], *v)) : Truth::Unreadable;
        }
        if (const auto f = ranged(parts[1])) {
            const auto v = value(parts[0], f->kind, w);
            return v ? truth(compare(f->value, mirrored(ops[0]), *v)) : Truth::Unreadable;
        }
        return Truth::Unreadable;
    }
    const auto f = ranged(parts[1]);
    // With two operators the feature must sit in the middle, and both operators must point the
    // same way without "=". Example: "600px <= width < 800px" checks width >= 600 and width < 800,
    // while "600px < width > 800px" is unreadable.
    if (!f || ops[0] == "=" || ops[1] == "=" || ops[0].front() != ops[1].front())
        return Truth::Unreadable;
    const auto low = value(parts[0], f->kind, w), high = value(parts[2], f->kind, w);
    if (!low || !high)
        return Truth::Unreadable;
    return truth(compare(f->value, mirrored(ops[0]), *low) && compare(f->value, ops[1], *high));
}

// The inside of "( ... )" holding one feature: "max-width: 600px", "color", "width < 40em".
Truth mediaFeature(string_view s, const MediaWindow& w)
{
    // Without a colon, a bare name is a boolean test: a keyword feature is true unless it is none
    // or no-preference, and a numeric one is true unless it is 0. So "(color)" holds, while
    // "(hover)" and "(grid)" do not.
    s = trimmed(s);
    const size_t colon = s.find(':');
    if (colon == string_view::npos) {
        if (s.find_first_of("<>=") != string_view::npos)
            return rangeFeature(s, w);
        if (!isFeatureName(s))
            return Truth::Unreadable;
        const auto f = feature(s, w);
        if (!f)
            return Truth::Unreadable;
        if (f->kind == Kind::Keyword)
            return truth(f->keyword != "none" && f->keyword != "no-preference");
        return truth(f->value != 0);
    }
    string_view name = trimmed(s.substr(0, colon));
    const string_view wanted = trimmed(s.substr(colon + 1));
    if (!isFeatureName(name) || wanted.empty())
        return Truth::Unreadable;
    string_view op = "=";
    if (name == "-webkit-min-device-pixel-ratio" || name == "-webkit-max-device-pixel-ratio") {
        // "-webkit-" takes eight characters, so positions 8 and 9 tell min from max.
        op = name[8] == 'm' && name[9] == 'i' ? ">=" : "<=";
        name = "-webkit-device-pixel-ratio";
    } else if (startsWith(name, "min-") || startsWith(name, "max-")) {
        // The second letter tells min from max. Example: "max-width: 600px" becomes width <=
        // 600px.
        op = name[1] == 'i' ? ">=" : "<=";
        name.remove_prefix(4);
    }
    const auto f = feature(name, w);
    // Keyword features take no min- or max- prefix.
    if (!f || (op != "=" && f->kind == Kind::Keyword))
        return Truth::Unreadable;
    if (f->kind == Kind::Keyword) {
        // The only keyword value that is not a name is "1", answered for -webkit-transform-3d; any
        // other such value is unreadable.
        if (!isFeatureName(wanted))
            return f->keyword == "1" && wanted == "1" ? Truth::True : Truth::Unreadable;
        return truth(wanted == f->keyword);
    }
    const auto v = value(wanted, f->kind, w);
    return v ? truth(compare(f->value, op, *v)) : Truth::Unreadable;
}

// Declared ahead because inParens and condition call each other through nested groups.
Truth condition(string_view s, const MediaWindow& w, bool allowOr, int depth);

// One "( ... )": a feature, or a condition of its own in parentheses.
Truth inParens(const Token& t, const MediaWindow& w, int depth)
{
    // A bare word cannot stand where a group belongs.
    if (!t.group)
        return Truth::Unreadable;
    const string_view inner = trimmed(t.text);
    // A group that opens with '(' or with "not" plus a space or '(' is a condition of its own. It
    // is read with or allowed, one level deeper.
    const bool nested = !inner.empty() && (inner.front() == '(' || (startsWith(inner, "not") && inner.size() > 3
                                                                   && (isSpace(inner[3]) || inner[3] == '(')));
    return nested ? condition(inner, w, true, depth + 1) : mediaFeature(inner, w);
}

// "not (a)", "(a) and (b) and ...", or (where allowed) "(a) or (b) or ...".
Truth conditionOf(const std::vector<Token>& ts, size_t from, const MediaWindow& w, bool allowOr, int depth)
{
    // The depth limit keeps deeply nested parentheses from recursing without end, and counts them
    // as unreadable.
    if (depth > 32 || from >= ts.size())
        return Truth::Unreadable;
    if (!ts[from].group && ts[from].text == "not") {
        // not must be followed by exactly one group and nothing else.
        if (from + 2 != ts.size())
            return Truth::Unreadable;
        const Truth t = inParens(ts[from + 1], w, depth);
        return t == Truth::Unreadable ? t : truth(t == Truth::False);
    }
    string_view joiner;
    bool all = true, any = false;
    // Every group is evaluated even after the outcome is settled, so an unreadable group anywhere
    // spoils the whole condition.
    for (size_t i = from; i < ts.size(); i += 2) {
        const Truth t = inParens(ts[i], w, depth);
        if (t == Truth::Unreadable)
            return t;
        all = all && t == Truth::True;
        any = any || t == Truth::True;
        if (i + 1 == ts.size())
            break;
        const Token& j = ts[i + 1];
        // Joiners must all be the same word, so "(a) and (b) or (c)" is unreadable. A trailing
        // joiner, and or after a media type, are unreadable too.
        if (j.group || (j.text != "and" && j.text != "or") || (!joiner.empty() && j.text != joiner)
            || (j.text == "or" && !allowOr) || i + 2 >= ts.size())
            return Truth::Unreadable;
        joiner = j.text;
    }
    return truth(joiner == "or" ? any : all);
}

Truth condition(string_view s, const MediaWindow& w, bool allowOr, int depth)
{
    const auto ts = tokens(s);
    return ts ? conditionOf(*ts, 0, w, allowOr, depth) : Truth::Unreadable;
}

// One query of a list: "[not | only] <type> [and <condition>]", or a condition.
bool mediaQuery(string_view query, const MediaWindow& w)
{
    // Example: "not print" matches, because print never matches. "screen and (max-width: 600px)"
    // matches only when the width is at most 600. An unreadable condition returns false before any
    // negation, so not cannot rescue it.
    const auto ts = tokens(query);
    if (!ts || ts->empty())
        return false;
    const std::vector<Token>& t = *ts;
    // A leading group, or not followed by a group, is a bare condition with no media type.
    if (t[0].group || (t[0].text == "not" && t.size() > 1 && t[1].group))
        return conditionOf(t, 0, w, true, 0) == Truth::True;
    size_t i = 0;
    bool negated = false;
    if (t[0].text == "not" || t[0].text == "only") {
        negated = t[0].text == "not";
        ++i;
    }
    if (i >= t.size() || t[i].group)
        return false;
    const string_view type = t[i].text;
    if (type == "not" || type == "only" || type == "and" || type == "or" || type == "layer")
        return false;
    // Only all and screen match. Any other type, such as print or tv, fails, and matches only when
    // negated.
    bool matches = type == "all" || type == "screen";
    if (++i < t.size()) {
        if (t[i].group || t[i].text != "and")
            return false;
        const Truth c = conditionOf(t, i + 1, w, false, 0);
        if (c == Truth::Unreadable)
            return false;
        matches = matches && c == Truth::True;
    }
    return matches != negated;
}

std::string lowerCase(string_view s)
{
    std::string out(s);
    // Bytes pass through unsigned char, so non-ASCII bytes reach tolower without a negative value.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// word must already be lower case; only the text taken from s is lowered.
bool startsWithNoCase(const std::string& s, size_t at, string_view word)
{
    if (at + word.size() > s.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i])
            return false;
    return true;
}

// Past the comment or string starting at i, if one does; i otherwise.
size_t skipCommentOrString(const std::string& css, size_t i)
{
    // An unclosed comment runs to the end of the text.
    if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
        const size_t end = css.find("*/", i + 2);
        return end == std::string::npos ? css.size() : end + 2;
    }
    // A backslash skips the character after it. A newline ends a string just as its closing quote
    // does, and the scan resumes after that newline. Returning i unchanged tells callers that no
    // comment or string starts there.
    if (css[i] == '"' || css[i] == '\'') {
        const char quote = css[i];
        for (size_t j = i + 1; j < css.size(); ++j) {
            if (css[j] == '\\')
                ++j;
            else if (css[j] == quote || css[j] == '\n')
                return j + 1;
        }
        return css.size();
    }
    return i;
}

// The first of stops at or after i outside comments, strings and parentheses; npos if none.
size_t findOutside(const std::string& css, size_t i, string_view stops)
{
    // Stops inside parentheses do not count, so a ';' inside a query or url(...) does not end a
    // rule. A stray ')' never drives the depth below zero.
    int depth = 0;
    while (i < css.size()) {
        const size_t next = skipCommentOrString(css, i);
        if (next != i) {
            i = next;
            continue;
        }
        const char c = css[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(0, depth - 1);
        else if (depth == 0 && stops.find(c) != string_view::npos)
            return i;
        ++i;
    }
    return std::string::npos;
}

// Past the '}' that closes the '{' at open (the end of the text when none does).
size_t pastBlock(const std::string& css, size_t open)
{
    // open must point at the '{' that starts the block. Inner braces are counted, and an unclosed
    // block consumes the rest of the text.
    int depth = 0;
    size_t i = open;
    while (i < css.size()) {
        const size_t next = skipCommentOrString(css, i);
        if (next != i) {
            i = next;
            continue;
        }
        if (css[i] == '{')
            ++depth;
        else if (css[i] == '}' && --depth == 0)
            return i + 1;
        ++i;
    }
    return css.size();
}

// The media list of "@import url(a.css) screen and (...)" (the text after "@import"), and
// where it starts; an empty list when there is none.
size_t importMediaStart(const std::string& rule)
{
    // Returns the offset just past the URL, given as a quoted string or as url(...). Example: "
    // url(a.css) screen" gives the offset just after ')'. Anything else returns the rule's length,
    // meaning no media list.
    size_t i = 0;
    while (i < rule.size() && isSpace(rule[i]))
        ++i;
    if (i < rule.size() && (rule[i] == '"' || rule[i] == '\''))
        return skipCommentOrString(rule, i);
    if (startsWithNoCase(rule, i, "url(")) {
        const size_t close = rule.find(')', i + 4);
        return close == std::string::npos ? rule.size() : close + 1;
    }
    return rule.size();
}

} // namespace

bool mediaQueryListMatches(string_view list, const MediaWindow& window)
{
    // An empty list matches, just as a rule with no media list does.
    const std::string lower = lowerCase(list);
    const string_view all = trimmed(lower);
    if (all.empty())
        return true;
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] == '(')
            ++depth;
        else if (i < all.size() && all[i] == ')')
            --depth;
        // The list splits only at commas outside parentheses, and any single matching query is
        // enough. Example: "print, (min-width: 600px)" matches an 800 px window through its second
        // query.
        if (i == all.size() || (all[i] == ',' && depth <= 0)) {
            if (mediaQuery(trimmed(all.substr(from, i - from)), window))
                return true;
            from = i + 1;
        }
    }
    return false;
}

std::string resolveMediaRules(const std::string& css, const MediaWindow& window)
{
    const std::string lower = lowerCase(css);
    // Text with no @media and no @import in any letter case comes back as an unchanged copy.
    if (lower.find("@media") == std::string::npos && lower.find("@import") == std::string::npos)
        return css;
    std::string out;
    out.reserve(css.size());
    // For each '{' still open: whether its '}' ends an @media block that was unwrapped (and
    // so goes too).
    std::vector<bool> open;
    size_t i = 0;
    while (i < css.size()) {
        const size_t next = skipCommentOrString(css, i);
        if (next != i) {
            // Comments and strings are copied through whole, so braces or at-signs inside them are
            // never read as structure.
            out.append(css, i, next - i);
            i = next;
            continue;
        }
        const char c = css[i];
        if (c == '{') {
            // Each ordinary '{' records false, so its '}' is kept. A '}' met when nothing is open
            // is copied through as is.
            open.push_back(false);
        } else if (c == '}' && !open.empty()) {
            // The '}' of an unwrapped @media block is dropped, leaving its inner rules at the
            // enclosing level.
            const bool unwrapped = open.back();
            open.pop_back();
            if (unwrapped) {
                ++i;
                continue;
            }
        } else if (c == '@' && startsWithNoCase(css, i, "@media") && (i + 6 >= css.size() || !isIdentChar(css[i + 6]))) {
            // The identifier check keeps a longer at-word that merely begins with "@media" from
            // being read as this rule.
            const size_t end = findOutside(css, i + 6, "{;}");
            // A stray ';' is consumed with the rule. A '}' is left for the next pass, where it
            // closes the enclosing block.
            if (end == std::string::npos || css[end] != '{') {
                // A media rule without its block is no rule at all.
                i = end == std::string::npos ? css.size() : end + (css[end] == ';');
                continue;
            }
            // A matching block loses its header and its '{' but keeps its body, which this loop
            // goes on scanning, so nested @media rules are resolved as well.
            if (mediaQueryListMatches(string_view(css).substr(i + 6, end - i - 6), window)) {
                open.push_back(true);
                i = end + 1;
            } else {
                i = pastBlock(css, end);
            }
            continue;
        } else if (c == '@' && startsWithNoCase(css, i, "@import") && (i + 7 >= css.size() || !isIdentChar(css[i + 7]))) {
            const size_t end = findOutside(css, i + 7, ";{}");
            const size_t stop = end == std::string::npos ? css.size() : end;
            const std::string rule = css.substr(i + 7, stop - i - 7);
            const size_t media = importMediaStart(rule);
            // An @import without a media list falls through and is copied character by character
            // as written.
            if (!trimmed(string_view(rule).substr(media)).empty()) {
                if (mediaQueryListMatches(string_view(rule).substr(media), window)) {
                    // The rule is written again up to the end of its URL only, so the matched
                    // media list does not go into the output.
                    out += "@import" + rule.substr(0, media);
                    i = stop; // its ';' follows
                } else {
                    // An @import that fails to match is dropped together with its ';'.
                    i = stop + (stop < css.size() && css[stop] == ';');
                }
                continue;
            }
        }
        // Any other character, including '@' of other at-rules, is copied through unchanged.
        out += c;
        ++i;
    }
    return out;
}

} // namespace qb::render
