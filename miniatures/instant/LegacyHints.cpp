// The presentational attributes of late-1990s HTML turned into style properties, with the
// lowest precedence of the author's styles.
#include "miniatures/instant/LegacyElementImpl.h"

namespace qb::render::legacy {

// Null gives an empty string; otherwise spaces are stripped at both ends and the rest is
// lowercased, so " Center " becomes "center" and the keyword tests below need only lowercase
// spellings.
std::string lowerTrimmed(const char* s)
{
    std::string v = s ? s : "";
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), notSpace));
    // The reverse search's base() points just past the last non-space character; an all-space
    // value is already empty after the first erase, so this erase removes nothing.
    v.erase(std::find_if(v.rbegin(), v.rend(), notSpace).base(), v.end());
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return v;
}

// Same as lowerTrimmed but keeps case, for values where case matters: colours, URLs, font faces
// and the list types "a" and "A".
std::string trimmed(const char* s)
{
    std::string v = s ? s : "";
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), notSpace));
    v.erase(std::find_if(v.rbegin(), v.rend(), notSpace).base(), v.end());
    return v;
}

// A non-negative integer attribute ("3", " 3px"); -1 when absent or not a number.
int legacyInt(const char* s)
{
    if (!s)
        return -1;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return -1;
    long v = std::strtol(s, nullptr, 10);
    // strtol stops at the first non-digit, so " 3px" gives 3; a leading sign is not a digit, so
    // "-3" returns -1 above; values above 100000 (or an overflowing LONG_MAX) are clamped to
    // 100000.
    return int(std::min<long>(v, 100000));
}

std::string px(int v) { return std::to_string(v) + "px"; }

namespace {

// url("...") with the characters CSS would choke on escaped.
std::string cssUrl(const std::string& url)
{
    std::string out = "url(\"";
    for (char c : url) {
        // A backslash before each quote or backslash keeps it literal inside the quoted url, so
        // a"b becomes url("a\"b").
        if (c == '"' || c == '\\')
            out += '\\';
        // Newlines and tabs are dropped, not escaped.
        if (c == '\n' || c == '\r' || c == '\t')
            continue;
        out += c;
    }
    return out + "\")";
}

// The text alignment an align attribute asks for.
std::string alignToTextAlign(const std::string& a)
{
    // Expects an already lowercased, trimmed value; anything else, such as "top", yields empty so
    // no hint is added.
    if (a == "left" || a == "right" || a == "center" || a == "justify")
        return a;
    if (a == "middle" || a == "absmiddle")
        return "center";
    return {};
}

// Same contract as alignToTextAlign: "center" and "absmiddle" become "middle", unknown values give
// empty.
std::string valignToVerticalAlign(const std::string& a)
{
    if (a == "top" || a == "middle" || a == "bottom" || a == "baseline")
        return a;
    if (a == "center" || a == "absmiddle")
        return "middle";
    return {};
}

} // namespace

// Starts at the parent, not the element, and gives up after maxUp steps; the tag test is exact and
// case-sensitive. With maxUp 3, td → tr → tbody → table is found, but a table one level further up
// is not.
litehtml::element::ptr ancestorTagged(const litehtml::element* el, const char* tag, int maxUp)
{
    litehtml::element::ptr p = el->parent();
    for (int i = 0; p && i < maxUp; ++i, p = p->parent())
        if (std::strcmp(p->get_tagName(), tag) == 0)
            return p;
    return nullptr;
}

namespace {

// The nearest body above the element (the element itself is not tested), or null when it has none.
litehtml::element::ptr bodyOf(const litehtml::element* el)
{
    litehtml::element::ptr p = el->parent();
    while (p && !p->is_body())
        p = p->parent();
    return p;
}

} // namespace

// The alignment a legacy <center> or align attribute of the nearest aligning ancestor
// gives; empty when that ancestor aligns through CSS or there is none. Browsers stop it at
// tables.
std::string inheritedLegacyAlign(const litehtml::element* el)
{
    for (litehtml::element::ptr p = el->parent(); p; p = p->parent()) {
        const char* tag = p->get_tagName();
        if (std::strcmp(tag, "table") == 0 || p->is_body())
            return {};
        if (std::strcmp(tag, "center") == 0)
            return "center";
        // An img's align positions the picture itself, so it never passes alignment to its
        // contents.
        if (std::strcmp(tag, "img") != 0) {
            if (const char* align = p->get_attr("align")) {
                const std::string a = alignToTextAlign(lowerTrimmed(align));
                if (!a.empty())
                    return a;
            }
        }
        // Checked after the attribute, so an ancestor with both an aligning attribute and its own
        // text-align yields the attribute; one with only text-align ends the search with empty.
        if (p->get_style_property("text-align", false))
            return {};
    }
    return {};
}

namespace {

// bgcolor goes through the legacy colour parser; background becomes a quoted url() without being
// resolved here.
void addBackgroundHints(const litehtml::element* el, Hints& h)
{
    const std::string color = legacyColor(trimmed(el->get_attr("bgcolor")));
    if (!color.empty())
        h.emplace_back("background-color", color);
    const std::string image = trimmed(el->get_attr("background"));
    if (!image.empty())
        h.emplace_back("background-image", cssUrl(image));
}

// With zeroIsAuto, a width or height of "0" (which legacyLength turns into "0px") or "0%" adds
// nothing, leaving the size auto.
void addSizeHints(const litehtml::element* el, Hints& h, bool zeroIsAuto)
{
    for (const char* dim : {"width", "height"}) {
        const std::string v = legacyLength(trimmed(el->get_attr(dim)));
        if (!v.empty() && !(zeroIsAuto && (v == "0px" || v == "0%")))
            h.emplace_back(dim, v);
    }
}

Hints tableCellHints(const litehtml::element* el)
{
    Hints h;
    addBackgroundHints(el, h);
    addSizeHints(el, h, true);
    const std::string align = alignToTextAlign(lowerTrimmed(el->get_attr("align")));
    if (!align.empty())
        h.emplace_back("text-align", align);
    const std::string valign = valignToVerticalAlign(lowerTrimmed(el->get_attr("valign")));
    if (!valign.empty())
        h.emplace_back("vertical-align", valign);
    if (el->get_attr("nowrap"))
        h.emplace_back("white-space", "nowrap");

    // Three steps reach the table through a row and a row group; a cell placed directly under a
    // row under the table is found in two.
    const auto table = ancestorTagged(el, "table", 3);
    if (table) {
        // The table's cellpadding becomes each cell's padding; cellpadding="0" still gives
        // "padding: 0px".
        const int padding = legacyInt(table->get_attr("cellpadding"));
        if (padding >= 0)
            h.emplace_back("padding", px(padding));
        const char* border = table->get_attr("border");
        // border="" trims to empty: max(-1, 1) = 1, so cells get borders; border="yes" gives
        // max(-1, 0) = 0 and none; border="4" gives 4. An absent attribute gives 0.
        const int borderWidth = border ? std::max(legacyInt(border), *trimmed(border).c_str() ? 0 : 1) : 0;
        const std::string tableColor = legacyColor(trimmed(table->get_attr("bordercolor")));
        if (borderWidth > 0) {
            // Cells get 1px whatever the table's own border width.
            h.emplace_back("border-width", "1px");
            h.emplace_back("border-style", tableColor.empty() ? "inset" : "solid");
            h.emplace_back("border-color", tableColor.empty() ? "gray" : tableColor);
        }
    }
    // The cell's own bordercolor is appended after any colour taken from the table, so both may
    // appear in the list.
    const std::string ownColor = legacyColor(trimmed(el->get_attr("bordercolor")));
    if (!ownColor.empty())
        h.emplace_back("border-color", ownColor);
    return h;
}

Hints tableHints(const litehtml::element* el)
{
    Hints h;
    addBackgroundHints(el, h);
    addSizeHints(el, h, true);
    const char* border = el->get_attr("border");
    const std::string color = legacyColor(trimmed(el->get_attr("bordercolor")));
    if (border) {
        // border="" and border="yes" mean 1, border="0" none.
        const int width = std::max(legacyInt(border), legacyInt(border) < 0 ? 1 : 0);
        h.emplace_back("border-width", px(width));
        h.emplace_back("border-style", color.empty() ? "outset" : "solid");
    }
    // bordercolor sets the colour even when there is no border attribute.
    if (!color.empty())
        h.emplace_back("border-color", color);
    const int spacing = legacyInt(el->get_attr("cellspacing"));
    if (spacing >= 0)
        h.emplace_back("border-spacing", px(spacing));
    // left/right float the table; center/middle centre it with auto side margins.
    const std::string align = lowerTrimmed(el->get_attr("align"));
    if (align == "left" || align == "right") {
        h.emplace_back("float", align);
    } else if (align == "center" || align == "middle") {
        h.emplace_back("margin-left", "auto");
        h.emplace_back("margin-right", "auto");
    }
    const int hspace = legacyInt(el->get_attr("hspace"));
    // Only positive values count here (unlike imageHints, which accepts 0); they are appended
    // after any auto margins from align, so both entries are in the list.
    if (hspace > 0) {
        h.emplace_back("margin-left", px(hspace));
        h.emplace_back("margin-right", px(hspace));
    }
    const int vspace = legacyInt(el->get_attr("vspace"));
    if (vspace > 0) {
        h.emplace_back("margin-top", px(vspace));
        h.emplace_back("margin-bottom", px(vspace));
    }
    return h;
}

Hints bodyHints(const litehtml::element* el)
{
    Hints h;
    addBackgroundHints(el, h);
    const std::string text = legacyColor(trimmed(el->get_attr("text")));
    if (!text.empty())
        h.emplace_back("color", text);
    // Each attribute fans out to one or two margin sides; the pairs come first, so leftmargin etc.
    // are appended after a marginwidth/marginheight entry for the same side.
    struct Margin { const char* attr; std::vector<const char*> sides; };
    const Margin margins[] = {{"marginwidth", {"margin-left", "margin-right"}},
                              {"marginheight", {"margin-top", "margin-bottom"}},
                              {"leftmargin", {"margin-left"}}, {"rightmargin", {"margin-right"}},
                              {"topmargin", {"margin-top"}}, {"bottommargin", {"margin-bottom"}}};
    for (const Margin& m : margins) {
        const int v = legacyInt(el->get_attr(m.attr));
        if (v >= 0)
            for (const char* side : m.sides)
                h.emplace_back(side, px(v));
    }
    // bgproperties="fixed" (any case) pins the background image.
    if (lowerTrimmed(el->get_attr("bgproperties")) == "fixed")
        h.emplace_back("background-attachment", "fixed");
    return h;
}

// <font size>: the seven legacy sizes as a browser shows them at a 16 px default.
std::string fontSizeFor(const std::string& v)
{
    if (v.empty())
        return {};
    // A leading sign makes the number relative to the default size 3: "+2" → 5 → 24px, "-1" → 2 →
    // 13px.
    const bool relative = v[0] == '+' || v[0] == '-';
    const char* digits = v.c_str() + (relative ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return {};
    // atoi stops at the first non-digit, so "3.5" counts as 3.
    int n = std::atoi(digits);
    if (relative)
        n = 3 + (v[0] == '-' ? -n : n);
    // Out-of-range sizes are clamped, not rejected: "9" → 7 → 48px, "0" → 1 → 10px.
    n = std::clamp(n, 1, 7);
    static const char* sizes[] = {"10px", "13px", "16px", "18px", "24px", "32px", "48px"};
    return sizes[n - 1];
}

Hints fontHints(const litehtml::element* el)
{
    Hints h;
    // The face list is passed through as written, case included.
    const std::string face = trimmed(el->get_attr("face"));
    if (!face.empty())
        h.emplace_back("font-family", face);
    const std::string color = legacyColor(trimmed(el->get_attr("color")));
    if (!color.empty())
        h.emplace_back("color", color);
    const std::string size = fontSizeFor(trimmed(el->get_attr("size")));
    if (!size.empty())
        h.emplace_back("font-size", size);
    return h;
}

Hints imageHints(const litehtml::element* el)
{
    Hints h;
    // No zero filter: width="0" gives a 0px wide picture.
    addSizeHints(el, h, false);
    const int border = legacyInt(el->get_attr("border"));
    if (border >= 0) {
        h.emplace_back("border-width", px(border));
        h.emplace_back("border-style", "solid");
    }
    const std::string align = lowerTrimmed(el->get_attr("align"));
    // The align keywords split into floating (left/right) and the vertical-align values below;
    // "bottom" maps to baseline, while "absbottom" maps to bottom.
    if (align == "left" || align == "right")
        h.emplace_back("float", align);
    else if (align == "top" || align == "texttop")
        h.emplace_back("vertical-align", align == "top" ? "top" : "text-top");
    else if (align == "middle" || align == "absmiddle" || align == "center")
        h.emplace_back("vertical-align", "middle");
    else if (align == "bottom" || align == "baseline")
        h.emplace_back("vertical-align", "baseline");
    else if (align == "absbottom")
        h.emplace_back("vertical-align", "bottom");
    const int hspace = legacyInt(el->get_attr("hspace"));
    // hspace="0" still emits 0px margins.
    if (hspace >= 0) {
        h.emplace_back("margin-left", px(hspace));
        h.emplace_back("margin-right", px(hspace));
    }
    const int vspace = legacyInt(el->get_attr("vspace"));
    if (vspace >= 0) {
        h.emplace_back("margin-top", px(vspace));
        h.emplace_back("margin-bottom", px(vspace));
    }
    return h;
}

Hints hrHints(const litehtml::element* el)
{
    Hints h;
    // Unlike the table elements, a zero width is kept.
    const std::string width = legacyLength(trimmed(el->get_attr("width")));
    if (!width.empty())
        h.emplace_back("width", width);
    const std::string align = lowerTrimmed(el->get_attr("align"));
    if (align == "left") {
        h.emplace_back("margin-left", "0");
        h.emplace_back("margin-right", "auto");
    } else if (align == "right") {
        h.emplace_back("margin-left", "auto");
        h.emplace_back("margin-right", "0");
    }
    const std::string color = legacyColor(trimmed(el->get_attr("color")));
    // A colour fills both border and background; noshade without a colour uses a fixed grey for
    // both.
    if (!color.empty()) {
        h.emplace_back("border-style", "solid");
        h.emplace_back("border-color", color);
        h.emplace_back("background-color", color);
    } else if (el->get_attr("noshade")) {
        h.emplace_back("border-style", "solid");
        h.emplace_back("border-color", "#808080");
        h.emplace_back("background-color", "#808080");
    }
    const int size = legacyInt(el->get_attr("size"));
    // size 0 or 1 removes only the bottom border; size 5 gives height 3px (size minus 2).
    if (size == 0 || size == 1)
        h.emplace_back("border-bottom-width", "0");
    else if (size > 1)
        h.emplace_back("height", px(size - 2));
    return h;
}

Hints listHints(const litehtml::element* el)
{
    Hints h;
    const std::string type = trimmed(el->get_attr("type"));
    // Named bullet types compare case-insensitively, but the numbering types compare the case-kept
    // value, since "a" and "A" differ.
    const std::string t = lowerTrimmed(el->get_attr("type"));
    if (t == "disc" || t == "circle" || t == "square")
        h.emplace_back("list-style-type", t);
    else if (type == "1")
        h.emplace_back("list-style-type", "decimal");
    else if (type == "a")
        h.emplace_back("list-style-type", "lower-alpha");
    else if (type == "A")
        h.emplace_back("list-style-type", "upper-alpha");
    else if (type == "i")
        h.emplace_back("list-style-type", "lower-roman");
    else if (type == "I")
        h.emplace_back("list-style-type", "upper-roman");
    return h;
}

} // namespace

Hints hintsFor(const litehtml::element* el)
{
    // Tag names compare exactly, so only lowercase names match; tags with their own builder return
    // from that builder alone.
    const std::string tag = el->get_tagName();
    if (tag == "body")
        return bodyHints(el);
    if (tag == "td" || tag == "th")
        return tableCellHints(el);
    if (tag == "table")
        return tableHints(el);
    if (tag == "font")
        return fontHints(el);
    if (tag == "img")
        return imageHints(el);
    if (tag == "hr")
        return hrHints(el);
    if (tag == "ul" || tag == "ol" || tag == "li")
        return listHints(el);
    Hints h;
    if (tag == "tr" || tag == "thead" || tag == "tbody" || tag == "tfoot") {
        addBackgroundHints(el, h);
        // Only rows take width/height; row groups take colours and alignment only.
        if (tag == "tr")
            addSizeHints(el, h, true);
        const std::string align = alignToTextAlign(lowerTrimmed(el->get_attr("align")));
        if (!align.empty())
            h.emplace_back("text-align", align);
        const std::string valign = valignToVerticalAlign(lowerTrimmed(el->get_attr("valign")));
        if (!valign.empty())
            h.emplace_back("vertical-align", valign);
        return h;
    }
    if (tag == "a") {
        // Only links with an href take the body's link colour; an anchor without href, or one
        // outside a body, gets nothing.
        if (el->get_attr("href")) {
            if (auto body = bodyOf(el)) {
                const std::string link = legacyColor(trimmed(body->get_attr("link")));
                if (!link.empty())
                    h.emplace_back("color", link);
            }
        }
        return h;
    }
    if (tag == "br") {
        const std::string clear = lowerTrimmed(el->get_attr("clear"));
        // "all" and "both" clear both sides; other values add nothing.
        if (clear == "all" || clear == "both")
            h.emplace_back("clear", "both");
        else if (clear == "left" || clear == "right")
            h.emplace_back("clear", clear);
        return h;
    }
    if (tag == "marquee") {
        addBackgroundHints(el, h);
        addSizeHints(el, h, true);
        return h;
    }
    if (tag == "div" || tag == "p" || tag == "caption" || tag == "legend" || tag == "h1" || tag == "h2"
        || tag == "h3" || tag == "h4" || tag == "h5" || tag == "h6") {
        const std::string align = alignToTextAlign(lowerTrimmed(el->get_attr("align")));
        if (!align.empty())
            h.emplace_back("text-align", align);
    }
    return h;
}

} // namespace qb::render::legacy

namespace qb::render {

using namespace legacy;

// Returns empty for empty input or "transparent", the lowercased name for names litehtml knows,
// and otherwise "#rrggbb" built by the legacy rules below.
std::string legacyColor(const std::string& input)
{
    std::string v = trimmed(input.c_str());
    if (v.empty())
        return {};
    std::string lowerV = v;
    std::transform(lowerV.begin(), lowerV.end(), lowerV.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lowerV == "transparent")
        return {};
    // A non-empty result means litehtml knows the colour name, so the lowercased name is returned
    // unchanged.
    if (!litehtml::web_color::resolve_name(lowerV.c_str(), nullptr).empty())
        return lowerV;
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // Only "#" plus three hex digits is expanded: "#abc" → "#aabbcc"; "abc" without the hash falls
    // through to the rules below.
    if (v.size() == 4 && v[0] == '#' && isHex(v[1]) && isHex(v[2]) && isHex(v[3]))
        return std::string("#") + v[1] + v[1] + v[2] + v[2] + v[3] + v[3];
    if (v.size() > 128)
        v.resize(128);
    if (v[0] == '#')
        v.erase(0, 1);
    for (char& c : v)
        if (!isHex(c))
            c = '0';
    // Pads to a multiple of three, and "#" alone (empty after the erase) becomes "000" →
    // "#000000". "1234" is padded to "123400" and split into "12", "34", "00".
    while (v.empty() || v.size() % 3 != 0)
        v += '0';
    size_t len = v.size() / 3;
    std::string parts[3] = {v.substr(0, len), v.substr(len, len), v.substr(2 * len, len)};
    // Each third keeps only its last 8 characters when longer.
    if (len > 8) {
        for (auto& p : parts)
            p = p.substr(p.size() - 8);
        len = 8;
    }
    // Drops a leading character from all three thirds while each starts with '0' and they are
    // longer than 2: "#1a2b3c4d5" splits into "1a2", "b3c", "4d5", none starting with '0', and
    // keeps "1a", "b3", "4d" → "#1ab34d".
    while (len > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto& p : parts)
            p.erase(0, 1);
        --len;
    }
    std::string out = "#";
    for (auto& p : parts) {
        p = p.substr(0, 2);
        // One-character thirds, as from "abc" without a hash, are zero-padded: "#0a0b0c".
        if (p.size() == 1)
            p = "0" + p;
        out += p;
    }
    return out;
}

std::string legacyLength(const std::string& input, bool allowPercent)
{
    const char* s = input.c_str();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    // Must start with a digit or '.', after leading spaces, so signs and words give empty.
    if (!std::isdigit(static_cast<unsigned char>(*s)) && *s != '.')
        return {};
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || v < 0)
        return {};
    v = std::min(v, 100000.0);
    // The value is truncated to an integer: "12.7%" → "12%"; with percent not allowed, "50%" →
    // "50px", and any other suffix such as "10em" → "10px".
    if (*end == '%' && allowPercent)
        return std::to_string(int(v)) + "%";
    return std::to_string(int(v)) + "px";
}

} // namespace qb::render
