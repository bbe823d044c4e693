// The page zoom of a page laid out at a scale above 1: style lengths in device pixels.
#include "miniatures/instant/PageContainer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qb::render {
namespace {

// The properties whose values hold lengths; a bare number is a length in pixels in all of
// them but line-height, where it multiplies the font size.
bool holdsLengths(const char* name)
{
    static const char* const exact[] = {"width", "height", "min-width", "min-height", "max-width", "max-height",
                                        "top", "left", "right", "bottom", "text-indent", "letter-spacing",
                                        "word-spacing", "font-size", "line-height", "vertical-align",
                                        "background-position", "background-size", "border-spacing",
                                        "-litehtml-border-spacing-x", "-litehtml-border-spacing-y"};
    for (const char* e : exact)
        if (std::strcmp(name, e) == 0)
            return true;
    if (std::strncmp(name, "margin", 6) == 0 || std::strncmp(name, "padding", 7) == 0)
        return true;
    if (std::strncmp(name, "border", 6) == 0)
        return std::strstr(name, "width") || std::strstr(name, "radius");
    return false;
}

bool delimiter(char c) { return c == ' ' || c == ',' || c == '/' || c == '(' || c == ')' || c == '\t'; }

// CSS pixels per unit of the absolute units and of the window's (which are put in
// pixels here, the window being known in CSS pixels); 0 for the relative ones, which
// follow the scaled font size or the box by themselves.
double pixelsPer(const char* unit, size_t length, bool bareIsPixels, QSize window)
{
    const auto is = [&](const char* u) { return length == std::strlen(u) && strncasecmp(unit, u, length) == 0; };
    if (length == 0)
        return bareIsPixels ? 1 : 0;
    if (is("px"))
        return 1;
    if (is("pt"))
        return 96.0 / 72.0;
    if (is("pc"))
        return 16;
    if (is("in"))
        return 96;
    if (is("cm"))
        return 96 / 2.54;
    if (is("mm"))
        return 96 / 25.4;
    if (is("vw"))
        return window.width() / 100.0;
    if (is("vh"))
        return window.height() / 100.0;
    if (is("vmin"))
        return std::min(window.width(), window.height()) / 100.0;
    if (is("vmax"))
        return std::max(window.width(), window.height()) / 100.0;
    return 0;
}

} // namespace

const char* PageContainer::borderWidth(const char* value, const char* sideStyle)
{
    const bool drawn = sideStyle && strcasecmp(sideStyle, "none") != 0 && strcasecmp(sideStyle, "hidden") != 0;
    if (!drawn)
        return "0px";
    const auto is = [value](const char* k) { return strcasecmp(value, k) == 0; };
    return is("thin") ? "1px" : is("medium") ? "3px" : is("thick") ? "5px" : value;
}

const char* const* PageContainer::lengthProperties()
{
    static const char* const names[] = {
        "width", "height", "min-width", "min-height", "max-width", "max-height", "top", "left", "right", "bottom",
        "text-indent", "letter-spacing", "word-spacing", "font-size", "line-height", "vertical-align",
        "background-position", "background-size", "margin-top", "margin-right", "margin-bottom", "margin-left",
        "padding-top", "padding-right", "padding-bottom", "padding-left", "border-top-width", "border-right-width",
        "border-bottom-width", "border-left-width", "border-top-left-radius-x", "border-top-left-radius-y",
        "border-top-right-radius-x", "border-top-right-radius-y", "border-bottom-left-radius-x",
        "border-bottom-left-radius-y", "border-bottom-right-radius-x", "border-bottom-right-radius-y",
        "border-top-left-radius", "border-top-right-radius", "border-bottom-left-radius", "border-bottom-right-radius",
        nullptr};
    return names;
}

const char* PageContainer::keepScaled(const std::string& value)
{
    const char* kept = m_scaledStrings.insert(value).first->c_str();
    m_scaledValues.insert(kept);
    return kept;
}

const char* PageContainer::scaledProperty(const char* name, const char* value)
{
    if (!value || m_scale <= 1 || isScaled(value) || !holdsLengths(name))
        return value;
    const bool bareIsPixels = std::strcmp(name, "line-height") != 0;
    std::string out;
    bool changed = false;
    const char* v = value;
    size_t i = 0;
    const size_t n = std::strlen(v);
    while (i < n) {
        const bool start = i == 0 || delimiter(v[i - 1]);
        const char c = v[i];
        if (!start || !(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-')) {
            out += c;
            ++i;
            continue;
        }
        char* end = nullptr;
        const double number = std::strtod(v + i, &end);
        size_t j = size_t(end - v);
        // Plain decimal numbers only, as litehtml reads them (strtod would also take "inf",
        // hexadecimal and exponents).
        bool plain = end != v + i && std::isfinite(number);
        for (const char* k = v + i; plain && k < end; ++k)
            plain = std::isdigit(static_cast<unsigned char>(*k)) || *k == '.' || *k == '+' || *k == '-';
        if (!plain) {
            out += c;
            ++i;
            continue;
        }
        size_t u = j;
        while (u < n && (std::isalpha(static_cast<unsigned char>(v[u])) || v[u] == '%'))
            ++u;
        const double per = (u == n || delimiter(v[u])) ? pixelsPer(v + j, u - j, bareIsPixels, m_viewport) : 0;
        // A length beyond any layout (a hostile page's 1e300px) is left as it is.
        if (per == 0 || number == 0 || !(std::abs(number * per * m_scale) < 1e9)) {
            out.append(v + i, u - i);
        } else {
            // Fixed notation: litehtml would take the "e" of 1e+06 for the unit.
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.3f", number * per * m_scale);
            std::string digits = buffer;
            digits.erase(digits.find_last_not_of('0') + 1);
            if (digits.back() == '.')
                digits.pop_back();
            out += digits + "px";
            changed = true;
        }
        i = u;
    }
    return changed ? keepScaled(out) : value;
}

} // namespace qb::render
