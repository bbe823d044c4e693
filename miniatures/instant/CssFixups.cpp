#include "miniatures/instant/CssFixups.h"

#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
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

bool isColour(const std::string& text)
{
    const std::string v = lowerCopy(text);
    if (v.empty())
        return false;
    if (v[0] == '#')
        return v.size() == 4 || v.size() == 7 || v.size() == 5 || v.size() == 9;
    if (v.rfind("rgb", 0) == 0 || v.rfind("hsl", 0) == 0)
        return v.find('(') != std::string::npos;
    return v != "transparent" && !litehtml::web_color::resolve_name(v.c_str(), nullptr).empty();
}

// The average of the colours named in a gradient's arguments; empty when none is found.
std::string averageColour(const std::string& args)
{
    int r = 0, g = 0, b = 0, a = 0, n = 0;
    for (const std::string& arg : splitArguments(args)) {
        // A stop is "<colour> [<position>]"; the colour may be a function with spaces.
        std::string colour = arg;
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
    if (n == 0)
        return {};
    char alpha[16];
    std::snprintf(alpha, sizeof alpha, "%.3g", double(a) / n / 255.0);
    return "rgba(" + std::to_string(r / n) + "," + std::to_string(g / n) + "," + std::to_string(b / n) + "," + alpha
           + ")";
}

// The end of a declaration's value that starts at from: the next ';', '}' or '{' outside
// parentheses and quotes, or the end of the text.
size_t valueEnd(const std::string& s, size_t from)
{
    int depth = 0;
    char quote = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && (c == ';' || c == '}' || c == '{')) {
            return i;
        }
    }
    return s.size();
}

// One layer of a background shorthand without its "/ size", and the size ("" if none).
std::pair<std::string, std::string> takeLayerSize(const std::string& layer)
{
    int depth = 0;
    char quote = 0;
    size_t slash = std::string::npos;
    for (size_t i = 0; i < layer.size() && slash == std::string::npos; ++i) {
        const char c = layer[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        } else if (c == '/' && depth == 0) {
            slash = i;
        }
    }
    if (slash == std::string::npos)
        return {layer, {}};
    // The size is "cover", "contain", or one or two lengths (or auto).
    size_t p = slash + 1;
    std::string size;
    for (int words = 0; words < 2; ++words) {
        while (p < layer.size() && std::isspace(static_cast<unsigned char>(layer[p])))
            ++p;
        const size_t start = p;
        while (p < layer.size() && !std::isspace(static_cast<unsigned char>(layer[p])))
            ++p;
        const std::string word = lowerCopy(layer.substr(start, p - start));
        const bool length = !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.' || word == "auto");
        if (word.empty() || (words == 0 && !length && word != "cover" && word != "contain") || (words == 1 && !length)) {
            p = start;
            break;
        }
        size += (size.empty() ? "" : " ") + word;
        if (word == "cover" || word == "contain")
            break;
    }
    if (size.empty())
        return {layer, {}};
    return {layer.substr(0, slash) + " " + layer.substr(p), size};
}

// css with the values of some declarations rewritten: those whose property name (lower
// case) starts with stem and that accept takes. rewrite gets the value as written and
// returns its replacement, or nullopt to leave it.
std::string rewriteDeclarations(const std::string& css, const char* stem,
                                const std::function<bool(const std::string&)>& accept,
                                const std::function<std::optional<std::string>(const std::string&)>& rewrite)
{
    const std::string lower = lowerCopy(css);
    const size_t stemLength = std::strlen(stem);
    std::string out;
    size_t copied = 0;
    for (size_t at = lower.find(stem); at != std::string::npos; at = lower.find(stem, at + stemLength)) {
        if (at > 0 && !(std::isspace(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == ';' || lower[at - 1] == '{'
                        || lower[at - 1] == '"' || lower[at - 1] == '\''))
            continue;
        size_t colon = at;
        while (colon < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[colon])) || lower[colon] == '-'))
            ++colon;
        const std::string name = lower.substr(at, colon - at);
        while (colon < lower.size() && std::isspace(static_cast<unsigned char>(lower[colon])))
            ++colon;
        if (colon >= lower.size() || lower[colon] != ':' || !accept(name))
            continue;
        const size_t end = valueEnd(css, colon + 1);
        const auto value = rewrite(css.substr(colon + 1, end - colon - 1));
        if (!value)
            continue;
        out += css.substr(copied, colon + 1 - copied) + *value;
        copied = end;
        at = end;
    }
    if (copied == 0)
        return css;
    return out + css.substr(copied);
}

// "background: <...> <position> / <size> <...>" -> the shorthand without the size, and
// "background-size: <size>" after it.
std::string splitBackgroundSizes(const std::string& css)
{
    return rewriteDeclarations(
        css, "background", [](const std::string& name) { return name == "background"; },
        [](const std::string& value) -> std::optional<std::string> {
            if (value.find('/') == std::string::npos)
                return std::nullopt;
            std::string important;
            std::string body = value;
            const size_t bang = lowerCopy(body).rfind("!important");
            if (bang != std::string::npos) {
                important = " !important";
                body.erase(bang);
            }
            std::string layers, sizes;
            bool any = false;
            for (const std::string& layer : splitArguments(body)) {
                const auto [rest, size] = takeLayerSize(layer);
                any = any || !size.empty();
                layers += (layers.empty() ? "" : ", ") + trim(rest);
                sizes += (sizes.empty() ? "" : ", ") + (size.empty() ? std::string("auto") : size);
            }
            if (!any)
                return std::nullopt;
            return " " + layers + important + "; background-size: " + sizes + important;
        });
}

// litehtml's border shorthands take only lengths for the width: "1px solid" draws, "thin
// solid" loses its width. The keywords become the pixels browsers give them.
std::string borderWidthKeywords(const std::string& css)
{
    const std::string lower = lowerCopy(css);
    if (lower.find("thin") == std::string::npos && lower.find("thick") == std::string::npos
        && lower.find("medium") == std::string::npos)
        return css;
    static const char* const shorthands[] = {"border", "border-top", "border-right", "border-bottom", "border-left",
                                             "border-width"};
    return rewriteDeclarations(
        css, "border",
        [](const std::string& name) {
            return std::find_if(std::begin(shorthands), std::end(shorthands), [&](const char* n) { return name == n; })
                   != std::end(shorthands);
        },
        [](const std::string& written) -> std::optional<std::string> {
            std::string value = lowerCopy(written);
            bool changed = false;
            for (const auto& [word, px] : {std::pair{"thin", "1px"}, {"medium", "3px"}, {"thick", "5px"}}) {
                const size_t n = std::strlen(word);
                for (size_t w = value.find(word); w != std::string::npos; w = value.find(word, w + 1)) {
                    const bool startsWord = w == 0 || std::isspace(static_cast<unsigned char>(value[w - 1]));
                    const bool endsWord = w + n == value.size() || std::isspace(static_cast<unsigned char>(value[w + n]))
                                          || value[w + n] == '!';
                    if (startsWord && endsWord) {
                        value.replace(w, n, px);
                        changed = true;
                    }
                }
            }
            return changed ? std::optional<std::string>(value) : std::nullopt;
        });
}

bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '#' || c == '\\'
           || static_cast<unsigned char>(c) >= 0x80;
}

// Numbers of kMaxCssNumber and more (widths, line heights, font sizes of thousands of
// millions of pixels) become kMaxCssNumber. litehtml turns a length into an int by a
// plain cast, which past int's range gives nonsense positions that every sum after it
// overflows on; nothing that large can show in a miniature. Only numbers standing as
// values count: not digits inside names (".c123456789"), colours ("#1234567"), strings
// or addresses.
std::string capHugeNumbers(const std::string& css)
{
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < css.size();) {
        const char c = css[i];
        if (c == '"' || c == '\'') { // a string: to its closing quote
            const size_t end = css.find(c, i + 1);
            i = end == std::string::npos ? css.size() : end + 1;
            continue;
        }
        if ((c == 'u' || c == 'U') && css.compare(i, 4, "url(") == 0 && (i == 0 || !identifierChar(css[i - 1]))) {
            const size_t end = css.find(')', i);
            i = end == std::string::npos ? css.size() : end + 1;
            continue;
        }
        if (c == '-' && i + 1 < css.size() && std::isdigit(static_cast<unsigned char>(css[i + 1]))) {
            ++i; // a negative number: its digits are next
            continue;
        }
        if (identifierChar(c) && !std::isdigit(static_cast<unsigned char>(c))) {
            while (i < css.size() && identifierChar(css[i])) // a name, with any digits in it
                ++i;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < css.size() && std::isdigit(static_cast<unsigned char>(css[end])))
            ++end;
        size_t first = i;
        while (first + 1 < end && css[first] == '0')
            ++first;
        if (end - first > kMaxCssNumberDigits) {
            // The fraction goes too: "99999999999.5px" is as large as the cap.
            size_t after = end;
            if (after + 1 < css.size() && css[after] == '.' && std::isdigit(static_cast<unsigned char>(css[after + 1])))
                for (++after; after < css.size() && std::isdigit(static_cast<unsigned char>(css[after])); ++after) {
                }
            out.append(css, copied, i - copied);
            out += std::to_string(kMaxCssNumber);
            copied = after;
            end = after;
        }
        i = end;
    }
    if (copied == 0)
        return css;
    out.append(css, copied, std::string::npos);
    return out;
}

constexpr char kGradientScheme[] = "qb-gradient:";

// The colon of the declaration whose value holds the text at at: the nearest one before it
// outside parentheses (an address, data: or a gradient's, holds colons of its own); npos
// when a ';' or brace comes first.
size_t declarationColon(const std::string& css, size_t at)
{
    int depth = 0;
    for (size_t i = at; i-- > 0;) {
        const char c = css[i];
        if (c == ')')
            ++depth;
        else if (c == '(')
            depth = std::max(0, depth - 1);
        else if (depth == 0 && c == ':')
            return i;
        else if (depth == 0 && (c == ';' || c == '{' || c == '}'))
            return std::string::npos;
    }
    return std::string::npos;
}

} // namespace

size_t closingParen(std::string_view text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

std::vector<std::string> splitArguments(const std::string& args)
{
    std::vector<std::string> out;
    std::string cur;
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
    out.push_back(trim(cur));
    return out;
}

std::string gradientAddress(const std::string& gradient)
{
    // In hexadecimal: litehtml splits url() at spaces, commas and quotes.
    static const char digits[] = "0123456789abcdef";
    std::string out = kGradientScheme;
    out.reserve(out.size() + 2 * gradient.size());
    for (unsigned char c : gradient) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> gradientOf(const char* address)
{
    const size_t prefix = sizeof kGradientScheme - 1;
    if (!address || std::strncmp(address, kGradientScheme, prefix) != 0)
        return std::nullopt;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    for (const char* p = address + prefix; p[0] && p[1]; p += 2) {
        const int hi = nibble(p[0]), lo = nibble(p[1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi << 4 | lo);
    }
    return out;
}

std::string rewriteCss(const std::string& page)
{
    const std::string input = capHugeNumbers(page);
    std::string css = borderWidthKeywords(input.find('/') == std::string::npos ? input : splitBackgroundSizes(input));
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
        size_t open = at + 8;
        int depth = 0;
        size_t close = open;
        for (; close < lower.size(); ++close) {
            if (lower[close] == '(')
                ++depth;
            else if (lower[close] == ')' && --depth == 0)
                break;
        }
        if (close >= lower.size())
            break;
        const std::string colour = averageColour(out.substr(open + 1, close - open - 1));
        // Which property: background-image cannot take a colour, background can.
        const size_t colon = declarationColon(lower, start);
        const size_t declStart = lower.find_last_of("{;", colon == std::string::npos ? start : colon);
        const std::string property = colon == std::string::npos ? std::string()
            : trim(lower.substr(declStart == std::string::npos ? 0 : declStart + 1,
                                colon - (declStart == std::string::npos ? 0 : declStart + 1)));
        if (property == "background" || property == "background-image") {
            // Painted as it is written: linear and radial gradients, the prefixed forms too.
            std::string name = lower.substr(start, open - start);
            for (const char* prefix : {"-webkit-", "-moz-", "-o-", "-ms-"})
                if (name.rfind(prefix, 0) == 0)
                    name.erase(0, std::strlen(prefix));
            if (name == "linear-gradient" || name == "radial-gradient") {
                const std::string address = "url(" + gradientAddress(out.substr(start, close + 1 - start)) + ")";
                out.replace(start, close + 1 - start, address);
                lower.replace(start, close + 1 - start, lowerCopy(address));
                at = start + address.size();
                continue;
            }
        }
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
            out.replace(nameStart, close + 1 - nameStart, decl);
            lower.replace(nameStart, close + 1 - nameStart, lowerCopy(decl));
            at = nameStart + decl.size();
            continue;
        }
        out.replace(start, close + 1 - start, replacement);
        lower.replace(start, close + 1 - start, lowerCopy(replacement));
        at = start + replacement.size();
    }
    return out;
}

} // namespace qb::render
