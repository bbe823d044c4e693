/*
 * Turns CSS gradients into flat colours before litehtml parses a style sheet. rewriteCss finds
 * each gradient call and hands its arguments to averageColour. averageColour splits them with
 * splitArguments, keeps the stops that isColour accepts and averages their channels; rewriteCss
 * then chooses a replacement from the declaration's property. Scanning runs on a lower-case copy
 * that stays the same length as the output, so an offset found in one is valid in the other.
 */
#include "platform/thumbnail/render/CssFixups.h"

#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace qb::render {
namespace {

std::string lowerCopy(const std::string& s)
{
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The arguments of a function call, split at top-level commas.
std::vector<std::string> splitArguments(const std::string& args)
{
    std::vector<std::string> out;
    std::string cur;
    // Depth counts open parentheses, so a comma inside rgb(...) stays in its argument: "rgb(1,2,3)
    // 10%, red" gives two arguments.
    int depth = 0;
    for (char c : args) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last argument has no comma after it; an empty input yields one empty argument.
    out.push_back(trim(cur));
    return out;
}

bool isColour(const std::string& text)
{
    const std::string v = lowerCopy(text);
    if (v.empty())
        return false;
    if (v[0] == '#')
        return v.size() == 4 || v.size() == 7 || v.size() == 5 || v.size() == 9;
    if (v.rfind("rgb", 0) == 0 || v.rfind("hsl", 0) == 0)
        return v.find('(') != std::string::npos;
    // Any other word counts when litehtml knows it as a colour name; transparent is refused.
    return v != "transparent" && !litehtml::web_color::resolve_name(v.c_str(), nullptr).empty();
}

// The average of the colours named in a gradient's arguments; empty when none is found.
std::string averageColour(const std::string& args)
{
    int r = 0, g = 0, b = 0, a = 0, n = 0;
    for (const std::string& arg : splitArguments(args)) {
        // A stop is "<colour> [<position>]"; the colour may be a function with spaces.
        std::string colour = arg;
        // A plain stop keeps its first word, so "to right" and "45deg" fall out as non-colours; a
        // function stop is cut after its first closing parenthesis.
        if (colour.find('(') == std::string::npos) {
            const size_t space = colour.find(' ');
            if (space != std::string::npos)
                colour = colour.substr(0, space);
        } else {
            colour = colour.substr(0, colour.find(')') + 1);
        }
        if (!isColour(colour))
            continue;
        const litehtml::web_color c = litehtml::web_color::from_string(colour.c_str(), nullptr);
        r += c.red;
        g += c.green;
        b += c.blue;
        a += c.alpha;
        ++n;
    }
    // For "#000, #fff" each channel averages to (0+255)/2 = 127 and alpha to 1, giving
    // "rgba(127,127,127,1)".
    if (n == 0)
        return {};
    char alpha[16];
    std::snprintf(alpha, sizeof alpha, "%.3g", double(a) / n / 255.0);
    return "rgba(" + std::to_string(r / n) + "," + std::to_string(g / n) + "," + std::to_string(b / n) + "," + alpha
           + ")";
}

} // namespace

std::string rewriteCss(const std::string& css)
{
    std::string lower = lowerCopy(css);
    if (lower.find("gradient(") == std::string::npos)
        return css;
    std::string out = css;
    size_t at = 0;
    while ((at = lower.find("gradient(", at)) != std::string::npos) {
        // The function name starts after a space, colon or comma: "-webkit-linear-gradient(".
        size_t start = at;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(lower[start - 1])) || lower[start - 1] == '-'))
            --start;
        // "gradient" has eight letters, so open is the index of its opening parenthesis.
        size_t open = at + 8;
        int depth = 0;
        size_t close = open;
        for (; close < lower.size(); ++close) {
            if (lower[close] == '(')
                ++depth;
            else if (lower[close] == ')' && --depth == 0)
                break;
        }
        // An unbalanced call ends the rewrite and leaves the rest of the text as it was.
        if (close >= lower.size())
            break;
        const std::string colour = averageColour(out.substr(open + 1, close - open - 1));
        // Which property: background-image cannot take a colour, background can.
        const size_t colon = lower.rfind(':', start);
        // The property name is the text between the last { or ; and the colon before the call;
        // with no colon it is empty.
        const size_t declStart = lower.find_last_of("{;", colon == std::string::npos ? start : colon);
        const std::string property = colon == std::string::npos ? std::string()
            : trim(lower.substr(declStart == std::string::npos ? 0 : declStart + 1,
                                colon - (declStart == std::string::npos ? 0 : declStart + 1)));
        std::string replacement = colour.empty() ? "none" : colour;
        if (property == "background-image" && colour.empty())
            replacement = "none";
        else if (property != "background" && property != "background-image")
            replacement = "none";
        if (property == "background-image" && !colour.empty()) {
            // background-image: <gradient> -> background-color: <average>
            size_t nameStart = declStart == std::string::npos ? 0 : declStart + 1;
            while (nameStart < lower.size() && std::isspace(static_cast<unsigned char>(lower[nameStart])))
                ++nameStart;
            const std::string decl = "background-color:" + colour;
            // Replaces from the property name to the call's closing parenthesis, so
            // "background-image: linear-gradient(red, blue)" becomes
            // "background-color:rgba(127,0,127,1)".
            out.replace(nameStart, close + 1 - nameStart, decl);
            lower.replace(nameStart, close + 1 - nameStart, lowerCopy(decl));
            at = nameStart + decl.size();
            continue;
        }
        out.replace(start, close + 1 - start, replacement);
        lower.replace(start, close + 1 - start, lowerCopy(replacement));
        // Scanning resumes after the inserted text, so a replacement is never scanned again.
        at = start + replacement.size();
    }
    return out;
}

} // namespace qb::render
