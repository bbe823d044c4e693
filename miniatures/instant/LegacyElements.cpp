#include "miniatures/instant/LegacyElements.h"

#include "miniatures/instant/CssFixups.h"
#include "miniatures/instant/PageContainer.h"

#include <litehtml.h>

#include <el_anchor.h>
#include <el_body.h>
#include <el_break.h>
#include <el_div.h>
#include <el_font.h>
#include <el_image.h>
#include <el_para.h>
#include <el_style.h>
#include <el_table.h>
#include <el_td.h>
#include <el_tr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qb::render {
namespace {

using litehtml::tchar_t;
using Hints = std::vector<std::pair<std::string, std::string>>;

std::string lowerTrimmed(const char* s)
{
    std::string v = s ? s : "";
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), notSpace));
    v.erase(std::find_if(v.rbegin(), v.rend(), notSpace).base(), v.end());
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return v;
}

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
    return int(std::min<long>(v, 100000));
}

std::string px(int v) { return std::to_string(v) + "px"; }

// url("...") with the characters CSS would choke on escaped.
std::string cssUrl(const std::string& url)
{
    std::string out = "url(\"";
    for (char c : url) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n' || c == '\r' || c == '\t')
            continue;
        out += c;
    }
    return out + "\")";
}

// The text alignment an align attribute asks for.
std::string alignToTextAlign(const std::string& a)
{
    if (a == "left" || a == "right" || a == "center" || a == "justify")
        return a;
    if (a == "middle" || a == "absmiddle")
        return "center";
    return {};
}

std::string valignToVerticalAlign(const std::string& a)
{
    if (a == "top" || a == "middle" || a == "bottom" || a == "baseline")
        return a;
    if (a == "center" || a == "absmiddle")
        return "middle";
    return {};
}

litehtml::element::ptr ancestorTagged(const litehtml::element* el, const char* tag, int maxUp)
{
    litehtml::element::ptr p = el->parent();
    for (int i = 0; p && i < maxUp; ++i, p = p->parent())
        if (std::strcmp(p->get_tagName(), tag) == 0)
            return p;
    return nullptr;
}

litehtml::element::ptr bodyOf(const litehtml::element* el)
{
    litehtml::element::ptr p = el->parent();
    while (p && !p->is_body())
        p = p->parent();
    return p;
}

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
        if (std::strcmp(tag, "img") != 0) {
            if (const char* align = p->get_attr("align")) {
                const std::string a = alignToTextAlign(lowerTrimmed(align));
                if (!a.empty())
                    return a;
            }
        }
        if (p->get_style_property("text-align", false))
            return {};
    }
    return {};
}

void addBackgroundHints(const litehtml::element* el, Hints& h)
{
    const std::string color = legacyColor(trimmed(el->get_attr("bgcolor")));
    if (!color.empty())
        h.emplace_back("background-color", color);
    const std::string image = trimmed(el->get_attr("background"));
    if (!image.empty())
        h.emplace_back("background-image", cssUrl(image));
}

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

    const auto table = ancestorTagged(el, "table", 3);
    if (table) {
        const int padding = legacyInt(table->get_attr("cellpadding"));
        if (padding >= 0)
            h.emplace_back("padding", px(padding));
        const char* border = table->get_attr("border");
        const int borderWidth = border ? std::max(legacyInt(border), *trimmed(border).c_str() ? 0 : 1) : 0;
        const std::string tableColor = legacyColor(trimmed(table->get_attr("bordercolor")));
        if (borderWidth > 0) {
            h.emplace_back("border-width", "1px");
            h.emplace_back("border-style", tableColor.empty() ? "inset" : "solid");
            h.emplace_back("border-color", tableColor.empty() ? "gray" : tableColor);
        }
    }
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
    if (!color.empty())
        h.emplace_back("border-color", color);
    const int spacing = legacyInt(el->get_attr("cellspacing"));
    if (spacing >= 0)
        h.emplace_back("border-spacing", px(spacing));
    const std::string align = lowerTrimmed(el->get_attr("align"));
    if (align == "left" || align == "right") {
        h.emplace_back("float", align);
    } else if (align == "center" || align == "middle") {
        h.emplace_back("margin-left", "auto");
        h.emplace_back("margin-right", "auto");
    }
    const int hspace = legacyInt(el->get_attr("hspace"));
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
    if (lowerTrimmed(el->get_attr("bgproperties")) == "fixed")
        h.emplace_back("background-attachment", "fixed");
    return h;
}

// <font size>: the seven legacy sizes as a browser shows them at a 16 px default.
std::string fontSizeFor(const std::string& v)
{
    if (v.empty())
        return {};
    const bool relative = v[0] == '+' || v[0] == '-';
    const char* digits = v.c_str() + (relative ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return {};
    int n = std::atoi(digits);
    if (relative)
        n = 3 + (v[0] == '-' ? -n : n);
    n = std::clamp(n, 1, 7);
    static const char* sizes[] = {"10px", "13px", "16px", "18px", "24px", "32px", "48px"};
    return sizes[n - 1];
}

Hints fontHints(const litehtml::element* el)
{
    Hints h;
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
    addSizeHints(el, h, false);
    const int border = legacyInt(el->get_attr("border"));
    if (border >= 0) {
        h.emplace_back("border-width", px(border));
        h.emplace_back("border-style", "solid");
    }
    const std::string align = lowerTrimmed(el->get_attr("align"));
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

Hints hintsFor(const litehtml::element* el)
{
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

// Maps the font-size keywords to the pixel sizes browsers use (litehtml's own scale is
// a little off), at the 16 px default.
const char* keywordFontSize(const char* v)
{
    struct K { const char* name; const char* px; };
    static const K table[] = {{"xx-small", "9px"}, {"x-small", "10px"}, {"small", "13px"},
                              {"medium", "16px"}, {"large", "18px"}, {"x-large", "24px"},
                              {"xx-large", "32px"}, {"xxx-large", "48px"}};
    for (const K& k : table)
        if (std::strcmp(v, k.name) == 0)
            return k.px;
    return v;
}

// One layer of a comma-separated background list.
std::vector<std::string> splitLayers(const std::string& v)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char c : v) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            out.push_back(trimmed(cur.c_str()));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(trimmed(cur.c_str()));
    return out;
}

void parseBackgroundPosition(const std::string& value, litehtml::css_position& pos)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : value + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    auto keyword = [](const std::string& s, float& pct, int& axis) {
        if (s == "left") { pct = 0; axis = 0; return true; }
        if (s == "right") { pct = 100; axis = 0; return true; }
        if (s == "top") { pct = 0; axis = 1; return true; }
        if (s == "bottom") { pct = 100; axis = 1; return true; }
        if (s == "center") { pct = 50; axis = -1; return true; }
        return false;
    };
    pos.x.set_value(0, litehtml::css_units_percentage);
    pos.y.set_value(0, litehtml::css_units_percentage);
    if (parts.empty())
        return;
    if (parts.size() == 1)
        parts.push_back("center");
    float pct[2];
    int axis[2];
    bool isKeyword[2];
    for (int i = 0; i < 2; ++i)
        isKeyword[i] = keyword(parts[size_t(i)], pct[i], axis[i]);
    // "top left" names the vertical side first.
    const bool swap = (isKeyword[0] && axis[0] == 1) || (isKeyword[1] && axis[1] == 0);
    for (int i = 0; i < 2; ++i) {
        litehtml::css_length& target = (i == 0) != swap ? pos.x : pos.y;
        if (isKeyword[i])
            target.set_value(pct[i], litehtml::css_units_percentage);
        else
            target.fromString(parts[size_t(i)]);
    }
}

// A <br> told by its parent whether it stands on a line of its own.
class EmptyLineBreak {
public:
    virtual void setMakesEmptyLine(bool empty) = 0;

protected:
    ~EmptyLineBreak() = default;
};

// Our element for a tag: litehtml's own element for it (Base), plus the presentational
// attributes as styles, several background layers, and the places where litehtml 0.6
// lays out differently from browsers (quirks-mode line heights and cell heights, margin
// collapsing, table widths, centring by <center>, empty lines of <br>, list numbers).
// The page container (reached through the document) tells the document mode, loads the
// pictures of extra layers and holds the layout deadline.
template <class Base>
class Legacy : public Base, public LayeredBackground, public EmptyLineBreak {
public:
    explicit Legacy(const std::shared_ptr<litehtml::document>& doc)
        : Base(doc)
        , m_page(doc ? dynamic_cast<PageContainer*>(doc->container()) : nullptr)
    {
        if (m_page)
            m_page->countElement();
    }

    // Styling is charged to the page's style budget: litehtml tries every rule on every
    // element, and rules with descendant combinators again on each ancestor, all through
    // this call.
    using Base::select;
    int select(const litehtml::css_selector& selector, bool apply_pseudo) override
    {
        if (m_page)
            m_page->chargeSelectorMatch();
        return Base::select(selector, apply_pseudo);
    }

    void apply_stylesheet(const litehtml::css& sheet) override
    {
        if (m_page && !this->have_parent())
            m_page->chargeSheetApplication(qint64(sheet.selectors().size()));
        Base::apply_stylesheet(sheet);
    }

    void set_attr(const tchar_t* name, const tchar_t* val) override
    {
        if (val && std::strcmp(name, "style") == 0) {
            Base::set_attr(name, rewriteCss(val).c_str());
            return;
        }
        // An empty or meaningless colour paints nothing in browsers; litehtml paints black.
        if (val && std::strcmp(name, "bgcolor") == 0 && legacyColor(val).empty())
            return;
        // Spans decide the size of a table's grid: keep them to what browsers accept.
        if (val && (std::strcmp(name, "colspan") == 0 || std::strcmp(name, "rowspan") == 0)) {
            const int limit = name[0] == 'c' ? 1000 : 65534;
            int n = std::atoi(val);
            if (n < 1 || n > limit) {
                n = std::clamp(n, 1, limit);
                Base::set_attr(name, std::to_string(n).c_str());
                return;
            }
        }
        Base::set_attr(name, val);
    }

    void parse_attributes() override
    {
        numberListItems();
        Base::parse_attributes();
        for (const auto& [name, value] : hintsFor(this))
            this->m_style.add_property(name.c_str(), value.c_str(), nullptr, false, this);
    }

    void parse_styles(bool is_reparse) override
    {
        if (m_page)
            m_page->checkDeadline();
        applyLegacyCentering();
        dropQuirkyMargins();
        m_styleFinal = !is_reparse; // litehtml adds the style attribute first thing
        m_inherited.clear();
        Base::parse_styles(is_reparse);
        pictureBox();
        bordersInTextColour();
        fitPercentImageInCell();
        quirksCellHeight();
        m_quirkyLines = quirkyLines();
        markEmptyLineBreaks();
        m_leafTable = this->m_display == litehtml::display_table && !containsTable(this->shared_from_this());
        parseLayers();
        parseBackgroundSize();
    }

    const tchar_t* get_style_property(const tchar_t* name, bool inherited, const tchar_t* def) const override
    {
        if (inherited && std::strcmp(name, "vertical-align") == 0)
            return ownVerticalAlign(def);
        const tchar_t* v = nullptr;
        if (inherited && m_styleFinal) {
            // litehtml looks inherited properties up through every ancestor's property map,
            // for every text run; once this element's style is complete, remember answers.
            for (const auto& [key, value] : m_inherited)
                if (key == name)
                    return value ? value : def;
            v = adjustedProperty(name, Base::get_style_property(name, true, nullptr));
            m_inherited.emplace_back(name, v);
            return v ? v : def;
        }
        return adjustedProperty(name, Base::get_style_property(name, inherited, def));
    }

    void draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override
    {
        LayeredBackground* propagated = nullptr;
        if (!this->have_parent() && !this->get_background(true)) {
            // The root paints the body's background over the whole canvas.
            for (const auto& child : this->m_children)
                if (child->is_body())
                    propagated = dynamic_cast<LayeredBackground*>(child.get());
        }
        LayeredBackground* layers = propagated ? propagated : this;
        const int n = layers->layerCount();
        auto paint = [&] {
            if (m_page)
                m_page->setBackgroundSize(layers->backgroundSize());
            Base::draw_background(hdc, x, y, clip);
            if (m_page)
                m_page->setBackgroundSize(nullptr);
        };
        if (n < 2) {
            paint();
            return;
        }
        for (int i = n - 1; i >= 0; --i) {
            layers->selectLayer(i);
            paint();
        }
        layers->selectLayer(-1);
    }

    int render(int x, int y, int max_width, bool second_pass) override
    {
        if (m_page)
            m_page->checkDeadline();
        const litehtml::css_length cssHeight = this->m_css_height;
        const litehtml::css_length cssWidth = this->m_css_width;
        resolveQuirksPercentHeight();
        resolvePercentWidth(max_width);
        capTableWidth(max_width);
        int wanted = Base::render(x, y, max_width, second_pass);
        this->m_css_height = cssHeight;
        this->m_css_width = cssWidth;
        if (m_leafTable)
            wanted = shareTableWidth(x, y, max_width, second_pass, wanted);
        spreadFractionalLineHeight();
        collapseSiblingMargins();
        if (m_emptyLineBreak)
            this->m_pos.height = this->line_height();
        // A table with a given width takes that width; litehtml would report the width
        // of all its content on one line, and a surrounding table would grow to it.
        if (this->m_display == litehtml::display_table && !this->m_css_width.is_predefined())
            return std::min(wanted, this->m_pos.width + this->content_margins_left() + this->content_margins_right());
        return wanted;
    }

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override
    {
        Base::draw(hdc, x, y, clip);
        if (std::strcmp(this->get_tagName(), "img") != 0 || this->m_pos.width < 2 || this->m_pos.height < 2)
            return;
        auto* page = m_page;
        const char* src = this->get_attr("src");
        if (!page || page->imageAvailable(src, nullptr))
            return;
        litehtml::position box = this->m_pos;
        box.x += x;
        box.y += y;
        page->drawBrokenImage(hdc, box, this->get_attr("alt", ""), this->get_font(),
                              this->get_color("color", true), !m_brokenAutoSize);
    }

    // Quirks mode: a block's lines take their height from the text and pictures on them;
    // the block's own font (the "strut") counts only for text directly inside it.
    int line_height() const override
    {
        return m_quirkyLines ? 0 : Base::line_height();
    }

    litehtml::uint_ptr get_font(litehtml::font_metrics* fm = nullptr) override
    {
        const litehtml::uint_ptr font = Base::get_font(fm);
        if (fm && m_quirkyLines)
            fm->ascent = fm->descent = fm->height = fm->x_height = 0;
        return font;
    }

    void setMakesEmptyLine(bool empty) override { m_emptyLineBreak = empty; }

    int layerCount() const override { return int(m_layers.size()); }

    const BackgroundSize* backgroundSize() override
    {
        if (m_sizes.empty())
            return nullptr;
        const size_t layer = m_layer < 0 ? 0 : size_t(m_layer);
        m_size = m_sizes[layer % m_sizes.size()];
        if (m_size.kind == BackgroundSize::Kind::Auto)
            return nullptr;
        m_size.position = this->m_bg.m_position;
        return &m_size;
    }

    void selectLayer(int i) override
    {
        m_layer = i;
        if (i < 0) {
            this->m_bg = m_saved;
            return;
        }
        if (i == int(m_layers.size()) - 1)
            m_saved = this->m_bg;
        this->m_bg = m_layers[size_t(i)];
    }

private:
    // litehtml numbers list items by a "list_index" attribute it never sets itself: count
    // like browsers, from the list's start (or an item's own value) upwards.
    void numberListItems()
    {
        int number = 1;
        if (const char* start = this->get_attr("start"); start && legacyInt(start) >= 0)
            number = std::atoi(start);
        for (const auto& child : this->m_children) {
            if (std::strcmp(child->get_tagName(), "li") != 0)
                continue;
            if (const char* value = child->get_attr("value"); value && legacyInt(value) >= 0)
                number = std::atoi(value);
            child->set_attr("list_index", std::to_string(number++).c_str());
        }
    }

    // vertical-align is not inherited, but litehtml looks it up as if it were: a picture in
    // a cell of a middle-aligned row would sit on the middle of the line instead of its
    // baseline, and lose the room below the baseline. Only an explicit "inherit" (the
    // cells of the default style sheet) takes the parent's; followed in a loop.
    const tchar_t* ownVerticalAlign(const tchar_t* def) const
    {
        const litehtml::element* el = this;
        while (el) {
            const tchar_t* v = el->get_style_property("vertical-align", false, nullptr);
            if (!v || std::strcmp(v, "inherit") != 0)
                return v ? v : def;
            el = el->parent().get();
        }
        return def;
    }

    // Values litehtml reads differently from browsers, put the way it understands them.
    const tchar_t* adjustedProperty(const tchar_t* name, const tchar_t* v) const
    {
        if (!v)
            return v;
        if (std::strcmp(name, "font-size") == 0)
            return fontSize(v);
        if (std::strcmp(name, "font-weight") == 0)
            return fontWeight(v);
        return v;
    }

    // Numeric weights: litehtml knows the keywords only (and reads "600" as thin).
    // Browsers draw 600 and above with the bold face, below with the regular one.
    static const tchar_t* fontWeight(const tchar_t* v)
    {
        if (!std::isdigit(static_cast<unsigned char>(*v)))
            return v;
        return std::atoi(v) >= 600 ? "bold" : "normal";
    }

    // Font-size keywords at the sizes browsers use; "smaller" and "larger" step a fifth
    // down or up from the parent's size (litehtml 0.6 ignores them). A size of zero, which
    // template tools set on column containers so that the white space between columns
    // takes no room, is kept near zero: litehtml would take 0 for "the default size".
    const tchar_t* fontSize(const tchar_t* v) const
    {
        if ((std::isdigit(static_cast<unsigned char>(*v)) || *v == '.') && std::strtod(v, nullptr) == 0.0)
            return "1px";
        const bool smaller = std::strcmp(v, "smaller") == 0;
        if (!smaller && std::strcmp(v, "larger") != 0)
            return keywordFontSize(v);
        const auto parent = this->parent();
        const int base = parent ? parent->get_font_size() : 16;
        const long size = std::lround(smaller ? base / 1.2 : base * 1.2);
        m_fontSize = std::to_string(std::max(1L, size)) + "px";
        return m_fontSize.c_str();
    }

    bool ownProperty(const char* name) const
    {
        if (this->m_style.get_property(name))
            return true;
        const char* inlineStyle = this->get_attr("style");
        return inlineStyle && std::strstr(lowerTrimmed(inlineStyle).c_str(), name);
    }

    // Pictures are replaced elements: "display: inline" lays them out like inline-block
    // (litehtml would lay out an empty inline box). A picture that cannot be shown takes
    // the room browsers give it: the size the page gave it (a frame, the symbol and the
    // alternative text), else a 16 px symbol and the alternative text in the line like a
    // word, a 16 x 16 symbol without alternative text, or no room at all with alt="", a
    // decoration.
    void pictureBox()
    {
        if (std::strcmp(this->get_tagName(), "img") != 0)
            return;
        m_brokenAutoSize = false;
        if (this->m_display == litehtml::display_inline)
            this->m_display = litehtml::display_inline_block;
        if (!m_page)
            return;
        const char* src = this->get_attr("src");
        if (src && m_page->imageAvailable(src, nullptr))
            return;
        const std::string alt = trimmed(this->get_attr("alt"));
        const bool sized = !this->m_css_width.is_predefined() || !this->m_css_height.is_predefined();
        // Given a size, the picture keeps its box, unless alternative text stands in for it
        // in the line of a standards-mode page (there it is text, whatever the size).
        const bool textInLine = !alt.empty() && this->m_display == litehtml::display_inline_block
                                && m_page->mode() != DocumentMode::Quirks;
        int width = 16, height = 16;
        if (sized && !textInLine)
            return;
        if (!alt.empty()) {
            litehtml::font_metrics fm;
            const litehtml::uint_ptr font = this->get_font(&fm);
            width += 4 + m_page->text_width(alt.c_str(), font);
            height = std::max(height, fm.ascent);
        } else if (this->get_attr("alt")) {
            width = height = 0;
        }
        this->m_css_width.set_value(float(width), litehtml::css_units_px);
        this->m_css_height.set_value(float(height), litehtml::css_units_px);
        m_brokenAutoSize = true;
    }

    // A border without a colour of its own takes the text colour (currentColor); litehtml
    // makes it black.
    void bordersInTextColour()
    {
        auto& b = this->m_css_borders;
        const struct { litehtml::css_border* side; const char* property; } sides[] = {
            {&b.left, "border-left-color"}, {&b.top, "border-top-color"},
            {&b.right, "border-right-color"}, {&b.bottom, "border-bottom-color"}};
        bool any = false;
        for (const auto& s : sides)
            any = any || (s.side->style != litehtml::border_style_none && !this->m_style.get_property(s.property));
        if (!any)
            return;
        const litehtml::web_color colour = this->get_color("color", true, litehtml::web_color(0, 0, 0));
        for (const auto& s : sides)
            if (s.side->style != litehtml::border_style_none && !this->m_style.get_property(s.property))
                s.side->color = colour;
    }

    // Quirks mode: the default margins of paragraphs, headings and lists vanish where they
    // would collapse into the top of the body or the top or bottom of a table cell.
    void dropQuirkyMargins()
    {
        if (!m_page || m_page->mode() != DocumentMode::Quirks)
            return;
        const char* tag = this->get_tagName();
        struct Default { const char* tag; const char* margin; };
        static const Default defaults[] = {{"p", "1em"}, {"h1", "0.67em"}, {"h2", "0.83em"}, {"h3", "1em"},
                                           {"h4", "1.33em"}, {"h5", "1.67em"}, {"h6", "2.33em"}, {"ul", "1em"},
                                           {"ol", "1em"}, {"dl", "1em"}, {"dir", "1em"}, {"menu", "1em"},
                                           {"blockquote", "1em"}, {"pre", "1em"}};
        const char* uaMargin = nullptr;
        for (const Default& d : defaults)
            if (std::strcmp(tag, d.tag) == 0)
                uaMargin = d.margin;
        if (!uaMargin)
            return;
        auto isUaMargin = [&](const char* side) {
            const tchar_t* v = this->m_style.get_property(side);
            return v && std::strcmp(v, uaMargin) == 0;
        };
        if (isUaMargin("margin-top") && reachesQuirkyEdge(true))
            this->m_style.add_property("margin-top", "0", nullptr, false, this);
        if (isUaMargin("margin-bottom") && reachesQuirkyEdge(false))
            this->m_style.add_property("margin-bottom", "0", nullptr, false, this);
    }

    // Whether this element's top (or bottom) margin collapses through its ancestors into the
    // top of the body or the top or bottom of a table cell.
    bool reachesQuirkyEdge(bool top) const
    {
        const litehtml::element* el = this;
        for (auto parent = el->parent(); parent; el = parent.get(), parent = parent->parent()) {
            // el must be the first (last) element in its parent.
            const int n = int(parent->get_children_count());
            for (int k = 0; k < n; ++k) {
                const auto child = parent->get_child(top ? k : n - 1 - k);
                if (child->is_white_space() || child->is_comment()
                    || child->get_display() == litehtml::display_none)
                    continue;
                if (child.get() != el)
                    return false;
                break;
            }
            const char* tag = parent->get_tagName();
            if (std::strcmp(tag, "td") == 0 || std::strcmp(tag, "th") == 0)
                return true;
            if (parent->is_body())
                return top;
            const auto d = parent->get_display();
            if (d != litehtml::display_block && d != litehtml::display_list_item)
                return false;
            // A border, padding or fixed height of the ancestor stops the collapsing.
            const char* side = top ? "top" : "bottom";
            for (const char* prop : {"border-%s-style", "padding-%s"}) {
                char name[32];
                std::snprintf(name, sizeof name, prop, side);
                const tchar_t* v = parent->get_style_property(name, false, nullptr);
                if (v && std::strcmp(v, "none") != 0 && std::strcmp(v, "0") != 0 && std::strcmp(v, "0px") != 0)
                    return false;
            }
        }
        return false;
    }

    // Quirks mode: a table's percentage height with nothing but automatic heights above
    // it refers to the window (the body fills it), as in full-page layout tables.
    void resolveQuirksPercentHeight()
    {
        if (this->m_display != litehtml::display_table || this->m_css_height.is_predefined()
            || this->m_css_height.units() != litehtml::css_units_percentage || !m_page
            || m_page->mode() != DocumentMode::Quirks)
            return;
        litehtml::element::ptr body;
        for (auto p = this->parent(); p; p = p->parent()) {
            if (p->is_body()) {
                body = p;
                break;
            }
            const auto d = p->get_display();
            if (d == litehtml::display_table_cell || !p->get_css_height().is_predefined())
                return;
        }
        if (!body)
            return;
        litehtml::position client;
        m_page->get_client_rect(client);
        const int bodyHeight = client.height - body->margin_top() - body->margin_bottom() - body->padding_top()
                               - body->padding_bottom() - body->border_top() - body->border_bottom();
        const int height = int(this->m_css_height.val() * bodyHeight / 100.0f) - this->margin_top() - this->margin_bottom();
        this->m_css_height.set_value(float(std::max(0, height)), litehtml::css_units_px);
    }

    // A percentage width refers to the room this element is given. litehtml resolves it
    // by walking up the ancestors and applies each percentage on the way to that same
    // room, so a 100% table in a 48% column came out 48% of the column. Resolved here, for
    // the time of this element's layout, the ancestors' walk stops at its pixels.
    void resolvePercentWidth(int maxWidth)
    {
        const auto d = this->m_display;
        if ((d != litehtml::display_block && d != litehtml::display_inline_block && d != litehtml::display_table
             && d != litehtml::display_inline_table && d != litehtml::display_list_item)
            || this->m_css_width.is_predefined() || this->m_css_width.units() != litehtml::css_units_percentage
            || std::strcmp(this->get_tagName(), "img") == 0 || maxWidth <= 0)
            return;
        this->m_css_width.set_value(float(this->m_css_width.calc_percent(maxWidth)), litehtml::css_units_px);
    }

    // A table's max-width caps its width before anything else is decided; litehtml
    // applies it after placing the table, so width="100%" with max-width and auto
    // margins lands at the left instead of in the middle.
    void capTableWidth(int maxWidth)
    {
        if (this->m_display != litehtml::display_table || this->m_css_max_width.is_predefined()
            || this->m_css_width.is_predefined())
            return;
        const int width = this->m_css_width.calc_percent(maxWidth);
        const int cap = this->m_css_max_width.calc_percent(maxWidth);
        if (cap > 0 && cap < width)
            this->m_css_width.set_value(float(cap), litehtml::css_units_px);
    }

    // Browsers share a table's width out among its columns in proportion to their widest
    // content; litehtml gives all spare room to the columns whose content can wrap most.
    // Lay the table out again with the browser's shares as fixed column widths. Only for
    // tables without tables inside: a second layout per nesting level would compound.
    int shareTableWidth(int x, int y, int maxWidth, bool secondPass, int wanted)
    {
        auto* grid = this->m_grid.get();
        if (!grid || grid->cols_count() < 2 || grid->rows_count() < 1)
            return wanted;
        const int n = grid->cols_count();
        const size_t columns = static_cast<size_t>(n);
        std::vector<int> current(columns), desired(columns);
        int available = 0;
        for (int i = 0; i < n; ++i)
            available += current[size_t(i)] = grid->column(i).width;

        std::vector<int> minW(columns), maxW(columns);
        std::vector<char> kind(columns); // 'a'uto, 'f'ixed, 'p'ercent
        std::vector<float> declared(columns);
        for (int i = 0; i < n; ++i) {
            const auto& col = grid->column(i);
            minW[size_t(i)] = col.min_width;
            maxW[size_t(i)] = std::max(col.max_width, col.min_width);
            if (col.css_width.is_predefined() || col.css_width.val() <= 0) {
                kind[size_t(i)] = 'a';
            } else if (col.css_width.units() == litehtml::css_units_percentage) {
                kind[size_t(i)] = 'p';
                declared[size_t(i)] = col.css_width.val();
            } else {
                kind[size_t(i)] = 'f';
                declared[size_t(i)] = float(col.css_width.calc_percent(available));
            }
        }
        // Start from the minimum widths, then grow percentage and fixed columns to their
        // sizes, then share what is left among the automatic ones by their widest content.
        int left = available;
        for (int i = 0; i < n; ++i)
            left -= desired[size_t(i)] = minW[size_t(i)];
        for (char k : {'p', 'f'}) {
            for (int i = 0; i < n && left > 0; ++i) {
                if (kind[size_t(i)] != k)
                    continue;
                const int target = k == 'p' ? int(declared[size_t(i)] * available / 100.0f) : int(declared[size_t(i)]);
                const int grow = std::min(left, std::max(0, target - desired[size_t(i)]));
                desired[size_t(i)] += grow;
                left -= grow;
            }
        }
        long long autoMax = 0;
        int autoCount = 0;
        for (int i = 0; i < n; ++i)
            if (kind[size_t(i)] == 'a') {
                autoMax += maxW[size_t(i)];
                ++autoCount;
                left += desired[size_t(i)];
            }
        if (autoCount && left > 0) {
            for (int i = 0; i < n; ++i) {
                if (kind[size_t(i)] != 'a')
                    continue;
                const int share = autoMax > 0 ? int(left * (long long)maxW[size_t(i)] / autoMax) : left / autoCount;
                const int w = std::max(minW[size_t(i)], share);
                desired[size_t(i)] = w;
                left -= w;
                autoMax -= maxW[size_t(i)];
                --autoCount;
            }
        } else if (autoCount) {
            for (int i = 0; i < n; ++i)
                if (kind[size_t(i)] == 'a')
                    left -= desired[size_t(i)];
        }
        if (left > 0) { // no automatic columns: the fixed and percentage ones share the rest
            long long total = 0;
            for (int i = 0; i < n; ++i)
                total += desired[size_t(i)];
            for (int i = 0; i < n && total > 0; ++i) {
                const int add = int(left * (long long)desired[size_t(i)] / total);
                total -= desired[size_t(i)];
                desired[size_t(i)] += add;
                left -= add;
            }
        }
        if (left != 0 || desired == current)
            return wanted; // over-full tables keep litehtml's shares
        std::vector<litehtml::css_length> saved(columns);
        for (int i = 0; i < n; ++i) {
            saved[size_t(i)] = grid->column(i).css_width;
            grid->column(i).css_width.set_value(float(desired[size_t(i)]), litehtml::css_units_px);
        }
        const int again = Base::render(x, y, maxWidth, secondPass);
        for (int i = 0; i < n; ++i)
            grid->column(i).css_width = saved[size_t(i)];
        return std::min(wanted, again);
    }

    // Whether a table lies anywhere below el (a walk with a stack of its own, not
    // recursion: the page decides how deep the tree goes).
    static bool containsTable(const litehtml::element::ptr& el)
    {
        std::vector<litehtml::element::ptr> pending{el};
        while (!pending.empty()) {
            const litehtml::element::ptr node = std::move(pending.back());
            pending.pop_back();
            for (int i = 0, n = int(node->get_children_count()); i < n; ++i) {
                auto child = node->get_child(i);
                if (std::strcmp(child->get_tagName(), "table") == 0)
                    return true;
                pending.push_back(std::move(child));
            }
        }
        return false;
    }

    // A line height with a fraction (line-height: 1.35 at 16 px is 21.6 px) stacks lines at
    // fractional steps in a browser; litehtml works in whole pixels and cuts it to 21, and
    // a page of text creeps up. Move each line down by the fractions it has gathered.
    void spreadFractionalLineHeight()
    {
        if (this->m_boxes.empty() || this->m_lh_predefined || this->m_font_size <= 0)
            return;
        const tchar_t* lh = this->get_style_property("line-height", true, nullptr);
        if (!lh)
            return;
        char* unit = nullptr;
        const double value = std::strtod(lh, &unit);
        if (unit == lh || value <= 0)
            return;
        double exact = 0;
        if (*unit == '\0')
            exact = value * this->m_font_size;
        else if (std::strcmp(unit, "px") == 0)
            exact = value;
        else if (std::strcmp(unit, "em") == 0)
            exact = value * this->m_font_size;
        else if (std::strcmp(unit, "%") == 0)
            exact = value * this->m_font_size / 100.0;
        else
            return;
        const double fraction = exact - this->m_line_height;
        if (std::abs(fraction) < 0.01 || std::abs(fraction) >= 1)
            return;
        int lines = 0;
        for (auto& box : this->m_boxes) {
            const int shift = int(std::lround(lines * fraction));
            if (shift)
                box->y_shift(shift);
            if (box->get_type() == litehtml::box_line)
                ++lines;
        }
        if (this->m_css_height.is_predefined())
            this->m_pos.height += int(std::lround(lines * fraction));
    }

    // Adjoining vertical margins of block siblings collapse into the larger one. litehtml
    // collapses them only when the upper block has no bottom border or padding; close the
    // gap it leaves otherwise by moving the following content up.
    void collapseSiblingMargins()
    {
        const auto d = this->m_display;
        if (d == litehtml::display_table || d == litehtml::display_table_row
            || d == litehtml::display_table_row_group || d == litehtml::display_inline_table
            || d == litehtml::display_table_header_group || d == litehtml::display_table_footer_group)
            return;
        int shift = 0;
        litehtml::element* above = nullptr;
        for (const auto& child : this->m_children) {
            if (child->skip() || child->get_display() == litehtml::display_none)
                continue;
            const auto cd = child->get_display();
            const bool block = cd == litehtml::display_block || cd == litehtml::display_table
                               || cd == litehtml::display_list_item;
            const bool inFlow = child->in_normal_flow() && child->get_float() == litehtml::float_none;
            if (shift && (inFlow || child->get_float() != litehtml::float_none))
                child->get_position().y -= shift;
            if (!inFlow)
                continue;
            if (!block) {
                if (!child->is_white_space())
                    above = nullptr;
                continue;
            }
            if (above && (above->border_bottom() || above->padding_bottom())) {
                const int a = above->margin_bottom();
                const int b = child->margin_top();
                if (a > 0 && b > 0) {
                    const int extra = std::min(a, b);
                    shift += extra;
                    child->get_position().y -= extra;
                }
            }
            above = child.get();
        }
        if (shift && this->m_css_height.is_predefined())
            this->m_pos.height = std::max(0, this->m_pos.height - shift);

        // The same mistake at the top: litehtml moves a bordered first child up by its
        // margin but does not give the margin to this block, through which it collapses.
        if (!this->collapse_top_margin())
            return;
        for (const auto& child : this->m_children) {
            if (child->skip() || child->get_display() == litehtml::display_none || child->is_white_space())
                continue;
            const auto cd = child->get_display();
            const bool block = cd == litehtml::display_block || cd == litehtml::display_table
                               || cd == litehtml::display_list_item;
            if (!child->in_normal_flow() || child->get_float() != litehtml::float_none)
                continue;
            if (block && (child->border_top() || child->padding_top()) && child->margin_top() > this->m_margins.top) {
                const int delta = child->margin_top() - this->m_margins.top;
                this->m_margins.top += delta;
                this->m_pos.y += delta;
            }
            break;
        }
    }

    // A <br> that ends no text (after another <br>, a block or at the start) leaves an
    // empty line behind, as in browsers; litehtml lays breaks out as empty blocks. Marked
    // on the breaks by their parent, in one pass over its children.
    void markEmptyLineBreaks()
    {
        bool emptyLine = true; // at the start of the block
        for (const auto& child : this->m_children) {
            if (child->is_white_space() || child->get_display() == litehtml::display_none)
                continue;
            if (child->is_break()) {
                if (auto* br = dynamic_cast<EmptyLineBreak*>(child.get()))
                    br->setMakesEmptyLine(emptyLine);
                emptyLine = true;
                continue;
            }
            const auto d = child->get_display();
            if (d == litehtml::display_inline)
                emptyLine = endsWithBreak(child);
            else
                emptyLine = !(d == litehtml::display_inline_block || d == litehtml::display_inline_text
                              || d == litehtml::display_inline_table);
        }
    }

    // Whether an inline element's last content is a <br>, looking into nested inlines
    // (a loop: pages can nest inlines hundreds deep).
    static bool endsWithBreak(litehtml::element::ptr el)
    {
        while (el) {
            litehtml::element::ptr last;
            for (int i = int(el->get_children_count()) - 1; i >= 0 && !last; --i) {
                const auto child = el->get_child(i);
                if (!child->is_white_space() && child->get_display() != litehtml::display_none)
                    last = child;
            }
            if (!last)
                return false;
            if (last->is_break())
                return true;
            if (last->get_display() != litehtml::display_inline)
                return false;
            el = last;
        }
        return false;
    }

    // <center> and align="center" centre the tables (and sized blocks) inside them, not
    // only their text; tables then start over with left-aligned text.
    void applyLegacyCentering()
    {
        const std::string tag = this->get_tagName();
        if (tag != "table" && tag != "div")
            return;
        const std::string align = inheritedLegacyAlign(this);
        if (align.empty())
            return;
        if (tag == "div" && !ownProperty("width"))
            return;
        if (tag == "table" && !this->m_style.get_property("text-align"))
            this->m_style.add_property("text-align", "left", nullptr, false, this);
        if (this->get_attr("align") || ownProperty("margin") || ownProperty("float"))
            return;
        if (align == "center" || align == "right")
            this->m_style.add_property("margin-left", "auto", nullptr, false, this);
        if (align == "center")
            this->m_style.add_property("margin-right", "auto", nullptr, false, this);
    }

    // litehtml sizes a table column from a percentage-wide picture as if the picture
    // filled the whole page; inside table cells, take the picture's own width instead.
    void fitPercentImageInCell()
    {
        if (std::strcmp(this->get_tagName(), "img") != 0 || this->m_css_width.is_predefined()
            || this->m_css_width.units() != litehtml::css_units_percentage)
            return;
        const int attrWidth = legacyInt(this->get_attr("width"));
        if (attrWidth <= 0 || !ancestorTagged(this, "td", 64))
            return;
        this->m_css_width.set_value(float(attrWidth), litehtml::css_units_px);
    }

    // In quirks mode a cell's height includes its padding and borders.
    void quirksCellHeight()
    {
        if (!this->is_table_cell_tag() || this->m_css_height.is_predefined()
            || this->m_css_height.units() != litehtml::css_units_px)
            return;
        auto* page = m_page;
        if (!page || page->mode() != DocumentMode::Quirks)
            return;
        float h = this->m_css_height.val();
        auto subtract = [&h](const litehtml::css_length& l) {
            if (!l.is_predefined() && l.units() == litehtml::css_units_px)
                h -= l.val();
        };
        subtract(this->m_css_padding.top);
        subtract(this->m_css_padding.bottom);
        for (const litehtml::css_border* b : {&this->m_css_borders.top, &this->m_css_borders.bottom})
            if (b->style != litehtml::border_style_none && b->style != litehtml::border_style_hidden)
                subtract(b->width);
        this->m_css_height.set_value(std::max(0.0f, h), litehtml::css_units_px);
    }

    bool is_table_cell_tag() const
    {
        const char* tag = this->get_tagName();
        return std::strcmp(tag, "td") == 0 || std::strcmp(tag, "th") == 0;
    }

    bool quirkyLines() const
    {
        const auto d = this->m_display;
        if (d != litehtml::display_block && d != litehtml::display_table_cell && d != litehtml::display_inline_block)
            return false;
        auto* page = m_page;
        if (!page || page->mode() == DocumentMode::Standards)
            return false;
        const bool onlyPictures = page->mode() == DocumentMode::LimitedQuirks;
        bool any = false;
        for (const auto& child : this->m_children) {
            if (child->is_white_space() || child->get_display() == litehtml::display_none)
                continue;
            if (child->get_display() == litehtml::display_inline_text)
                return false; // text of its own: the strut counts
            if (onlyPictures && std::strcmp(child->get_tagName(), "img") != 0)
                return false;
            any = true;
        }
        return any;
    }

    // background-size: a size per layer ("cover", "contain", or one or two lengths).
    void parseBackgroundSize()
    {
        m_sizes.clear();
        const tchar_t* value = this->m_style.get_property("background-size");
        if (!value)
            return;
        for (const std::string& layer : splitLayers(value)) {
            BackgroundSize size;
            std::string v = layer;
            std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (v == "cover") {
                size.kind = BackgroundSize::Kind::Cover;
            } else if (v == "contain") {
                size.kind = BackgroundSize::Kind::Contain;
            } else {
                std::string w = v, h = "auto";
                if (const size_t space = v.find(' '); space != std::string::npos) {
                    w = v.substr(0, space);
                    h = trimmed(v.substr(space + 1).c_str());
                }
                size.width.fromString(w, "auto");
                size.height.fromString(h, "auto");
                if (!size.width.is_predefined() || !size.height.is_predefined())
                    size.kind = BackgroundSize::Kind::Explicit;
            }
            m_sizes.push_back(size);
        }
    }

    void parseLayers()
    {
        m_layers.clear();
        const tchar_t* images = this->m_style.get_property("background-image");
        if (!images || !std::strchr(images, ','))
            return;
        const std::vector<std::string> urls = splitLayers(images);
        if (urls.size() < 2 || urls.size() > 16)
            return;
        auto listOf = [this](const char* prop) {
            const tchar_t* v = this->m_style.get_property(prop);
            return splitLayers(v ? v : "");
        };
        const auto repeats = listOf("background-repeat");
        const auto positions = listOf("background-position");
        const auto attachments = listOf("background-attachment");
        auto* container = this->get_document()->container();
        for (size_t i = 0; i < urls.size(); ++i) {
            litehtml::background layer = this->m_bg;
            std::string url;
            litehtml::css::parse_css_url(urls[i], url);
            layer.m_image = url;
            const std::string rep = repeats.empty() ? "" : repeats[i % repeats.size()];
            layer.m_repeat = litehtml::background_repeat(
                litehtml::value_index(rep, background_repeat_strings, litehtml::background_repeat_repeat));
            parseBackgroundPosition(positions.empty() ? "" : positions[i % positions.size()], layer.m_position);
            const std::string att = attachments.empty() ? "" : attachments[i % attachments.size()];
            layer.m_attachment = att == "fixed" ? litehtml::background_attachment_fixed
                                                : litehtml::background_attachment_scroll;
            if (i + 1 < urls.size())
                layer.m_color = litehtml::web_color(0, 0, 0, 0); // the colour lies under the last layer
            if (!url.empty() && container)
                container->load_image(url.c_str(), layer.m_baseurl.c_str(), false);
            m_layers.push_back(layer);
        }
    }

    PageContainer* m_page;
    std::vector<BackgroundSize> m_sizes;
    BackgroundSize m_size;
    int m_layer = -1;
    std::vector<litehtml::background> m_layers;
    litehtml::background m_saved;
    bool m_quirkyLines = false;
    bool m_styleFinal = false;
    bool m_leafTable = false;
    bool m_emptyLineBreak = false;
    bool m_brokenAutoSize = false; // a picture that cannot be shown, sized like a browser's symbol
    mutable std::string m_fontSize;
    mutable std::vector<std::pair<std::string, const tchar_t*>> m_inherited;
};

// <style>: its text goes through our CSS rewrites on its way to the document.
class StyleElement : public litehtml::el_style {
public:
    using el_style::el_style;

    bool appendChild(const litehtml::element::ptr& el) override
    {
        m_nodes.push_back(el);
        return el_style::appendChild(el);
    }

    void set_attr(const tchar_t* name, const tchar_t* val) override
    {
        if (val && std::strcmp(name, "media") == 0)
            m_media = val;
        el_style::set_attr(name, val);
    }

    void parse_attributes() override
    {
        std::string text;
        for (const auto& node : m_nodes)
            node->get_text(text);
        auto doc = get_document();
        if (!doc)
            return;
        const std::string css = rewriteCss(text);
        if (auto* page = dynamic_cast<PageContainer*>(doc->container()))
            page->chargeStyleSheet(css);
        doc->add_stylesheet(css.c_str(), nullptr, m_media.empty() ? nullptr : m_media.c_str());
    }

private:
    litehtml::elements_vector m_nodes;
    std::string m_media;
};

} // namespace

std::string legacyColor(const std::string& input)
{
    std::string v = trimmed(input.c_str());
    if (v.empty())
        return {};
    std::string lowerV = v;
    std::transform(lowerV.begin(), lowerV.end(), lowerV.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lowerV == "transparent")
        return {};
    if (!litehtml::web_color::resolve_name(lowerV.c_str(), nullptr).empty())
        return lowerV;
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (v.size() == 4 && v[0] == '#' && isHex(v[1]) && isHex(v[2]) && isHex(v[3]))
        return std::string("#") + v[1] + v[1] + v[2] + v[2] + v[3] + v[3];
    if (v.size() > 128)
        v.resize(128);
    if (v[0] == '#')
        v.erase(0, 1);
    for (char& c : v)
        if (!isHex(c))
            c = '0';
    while (v.empty() || v.size() % 3 != 0)
        v += '0';
    size_t len = v.size() / 3;
    std::string parts[3] = {v.substr(0, len), v.substr(len, len), v.substr(2 * len, len)};
    if (len > 8) {
        for (auto& p : parts)
            p = p.substr(p.size() - 8);
        len = 8;
    }
    while (len > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto& p : parts)
            p.erase(0, 1);
        --len;
    }
    std::string out = "#";
    for (auto& p : parts) {
        p = p.substr(0, 2);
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
    if (!std::isdigit(static_cast<unsigned char>(*s)) && *s != '.')
        return {};
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || v < 0)
        return {};
    v = std::min(v, 100000.0);
    if (*end == '%' && allowPercent)
        return std::to_string(int(v)) + "%";
    return std::to_string(int(v)) + "px";
}

std::shared_ptr<litehtml::element> createLegacyElement(const char* tag, const std::shared_ptr<litehtml::document>& doc)
{
    const std::string t = tag;
    if (t == "body")
        return std::make_shared<Legacy<litehtml::el_body>>(doc);
    if (t == "td" || t == "th")
        return std::make_shared<Legacy<litehtml::el_td>>(doc);
    if (t == "tr")
        return std::make_shared<Legacy<litehtml::el_tr>>(doc);
    if (t == "table")
        return std::make_shared<Legacy<litehtml::el_table>>(doc);
    if (t == "font")
        return std::make_shared<Legacy<litehtml::el_font>>(doc);
    if (t == "img")
        return std::make_shared<Legacy<litehtml::el_image>>(doc);
    if (t == "div")
        return std::make_shared<Legacy<litehtml::el_div>>(doc);
    if (t == "p")
        return std::make_shared<Legacy<litehtml::el_para>>(doc);
    if (t == "a")
        return std::make_shared<Legacy<litehtml::el_anchor>>(doc);
    if (t == "br")
        return std::make_shared<Legacy<litehtml::el_break>>(doc);
    // litehtml's own for the elements with behaviour of their own.
    if (t == "style")
        return std::make_shared<StyleElement>(doc);
    if (t == "link" || t == "title" || t == "base" || t == "script")
        return nullptr;
    return std::make_shared<Legacy<litehtml::html_tag>>(doc);
}

} // namespace qb::render
