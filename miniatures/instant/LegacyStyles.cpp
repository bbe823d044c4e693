// Style values litehtml reads differently from browsers: font sizes and weights,
// vertical alignment, list numbers, pictures' boxes and border colours.
#include "miniatures/instant/LegacyElementImpl.h"

namespace qb::render::legacy {

// Maps the font-size keywords to the pixel sizes browsers use (litehtml's own scale is
// a little off), at the 16 px default.
const char* keywordFontSize(const char* v)
{
    // Anything not in the table, including lengths such as "12pt", is returned unchanged.
    struct K { const char* name; const char* px; };
    static const K table[] = {{"xx-small", "9px"}, {"x-small", "10px"}, {"small", "13px"},
                              {"medium", "16px"}, {"large", "18px"}, {"x-large", "24px"},
                              {"xx-large", "32px"}, {"xxx-large", "48px"}};
    for (const K& k : table)
        if (std::strcmp(v, k.name) == 0)
            return k.px;
    return v;
}

template <class Base>
void Legacy<Base>::numberListItems()
{
    // A valid start attribute (a non-negative integer) replaces 1; direct li children only are
    // numbered, and other children are skipped without using up a number.
    int number = 1;
    if (const char* start = this->get_attr("start"); start && legacyInt(start) >= 0)
        number = std::atoi(start);
    for (const auto& child : this->m_children) {
        if (std::strcmp(child->get_tagName(), "li") != 0)
            continue;
        // A value attribute resets the counter for that item and those after it: start="5" with
        // items li, li value="10", li gives 5, 10, 11.
        if (const char* value = child->get_attr("value"); value && legacyInt(value) >= 0)
            number = std::atoi(value);
        child->set_attr("list_index", std::to_string(number++).c_str());
    }
}

// "border-left-style" for "border-left-width"; empty for any other property.
std::string sideStyleProperty(const char* name)
{
    for (const char* side : {"border-left-width", "border-right-width", "border-top-width", "border-bottom-width"})
        if (std::strcmp(name, side) == 0)
            return std::string(name, std::strlen(name) - 5) + "style";
    return {};
}

template <class Base>
void Legacy<Base>::scalePseudoElements()
{
    // Nothing is done at scale 1 or below, or without a page.
    if (!m_page || m_page->scale() <= 1)
        return;
    // Their style is theirs alone: reached through html_tag's member, which this class
    // may name but not reach on another element directly.
    litehtml::style litehtml::html_tag::*const styleOf = &Legacy::m_style;
    // Marker property set on each pseudo-element once done, so calling this again does not scale
    // the same values a second time.
    constexpr const char* kDone = "-qb-scaled";
    for (const auto& child : this->m_children) {
        auto* pseudo = dynamic_cast<litehtml::el_before_after_base*>(child.get());
        if (!pseudo)
            continue;
        litehtml::style& style = pseudo->*styleOf;
        if (style.get_property(kDone))
            continue;
        for (const char* const* name = PageContainer::lengthProperties(); *name; ++name) {
            const tchar_t* value = style.get_property(*name);
            if (!value)
                continue;
            // Font-size keywords become pixels and side border widths are resolved against that
            // side's style before scaling, since a keyword or unresolved width cannot be scaled as
            // a number.
            std::string own = std::strcmp(*name, "font-size") == 0 ? keywordFontSize(value) : value;
            if (const std::string side = sideStyleProperty(*name); !side.empty())
                own = PageContainer::borderWidth(value, style.get_property(side.c_str()));
            const char* scaled = m_page->scaledProperty(*name, own.c_str());
            // Written back only when scaling returned a new string or the value was rewritten
            // above; otherwise the style is left untouched.
            if (scaled != own.c_str() || own != value)
                style.add_property(*name, scaled, nullptr, true, pseudo);
        }
        style.add_property(kDone, "1", nullptr, true, pseudo);
    }
}

template <class Base>
const tchar_t* Legacy<Base>::inheritedLineHeight() const
{
    // Returns the parent's line-height as is when it is missing, already scaled, a keyword, or in
    // units other than % and em.
    const auto parent = this->parent();
    if (!parent || !m_page)
        return nullptr;
    const tchar_t* v = parent->get_style_property("line-height", true, nullptr);
    if (!v || m_page->isScaled(v))
        return v;
    litehtml::css_length length;
    length.fromString(v, "normal");
    if (length.is_predefined()
        || (length.units() != litehtml::css_units_percentage && length.units() != litehtml::css_units_em))
        return v;
    // The parent's font size is at the page's scale already, and so is the result.
    const double px = length.val() * parent->get_font_size() / (length.units() == litehtml::css_units_percentage ? 100.0 : 1.0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3fpx", px);
    return m_page->keepScaled(buffer);
}

template <class Base>
const tchar_t* Legacy<Base>::ownVerticalAlign(const tchar_t* def) const
{
    // Walks up while the property is "inherit", reading only each element's own value; the first
    // other value wins, and def is used when a level has none or the chain ends.
    const litehtml::element* el = this;
    while (el) {
        const tchar_t* v = el->get_style_property("vertical-align", false, nullptr);
        if (!v || std::strcmp(v, "inherit") != 0)
            return v ? v : def;
        el = el->parent().get();
    }
    return def;
}

template <class Base>
const tchar_t* Legacy<Base>::adjustedProperty(const tchar_t* name, const tchar_t* v) const
{
    // Order matters: null and already-scaled values pass straight through, font-size and
    // font-weight have their own handling, border widths are resolved, then everything else is
    // scaled.
    if (!v)
        return v;
    const bool zoomed = m_page && m_page->scale() > 1;
    // Inherited from an ancestor that put it at the page's scale already.
    if (zoomed && m_page->isScaled(v))
        return v;
    if (std::strcmp(name, "font-size") == 0) {
        const tchar_t* size = fontSize(v);
        // Worked out from the parent's size, which is scaled; or the near-zero size of a
        // font-size: 0, which has to stay too small for a space to take any room.
        if (zoomed && (size == m_fontSize.c_str() || std::strcmp(size, "1px") == 0))
            return m_page->keepScaled(size);
        // Other sizes, such as "16px" or a keyword just turned into pixels, are scaled here.
        return zoomed ? m_page->scaledProperty(name, size) : size;
    }
    if (std::strcmp(name, "font-weight") == 0)
        return fontWeight(v);
    if (const std::string style = sideStyleProperty(name); !style.empty())
        v = PageContainer::borderWidth(v, Base::get_style_property(style.c_str(), false, nullptr));
    return zoomed ? m_page->scaledProperty(name, v) : v;
}

template <class Base>
const tchar_t* Legacy<Base>::fontWeight(const tchar_t* v)
{
    // Keywords such as "bold" pass through; numbers at 600 or more become "bold", so "550" is
    // "normal".
    if (!std::isdigit(static_cast<unsigned char>(*v)))
        return v;
    return std::atoi(v) >= 600 ? "bold" : "normal";
}

template <class Base>
const tchar_t* Legacy<Base>::fontSize(const tchar_t* v) const
{
    // Any numeric zero ("0", "0px", ".0em") becomes "1px"; "0.5" is not zero and passes to the
    // keyword table unchanged.
    if ((std::isdigit(static_cast<unsigned char>(*v)) || *v == '.') && std::strtod(v, nullptr) == 0.0)
        return "1px";
    const bool smaller = std::strcmp(v, "smaller") == 0;
    if (!smaller && std::strcmp(v, "larger") != 0)
        return keywordFontSize(v);
    const auto parent = this->parent();
    // Without a parent the base is 16px at the page's scale; a parent of 20px gives larger → 24px
    // and smaller → 17px (16.67 rounded), never below 1px.
    const int base = parent ? parent->get_font_size() : 16 * (m_page ? m_page->scale() : 1);
    const long size = std::lround(smaller ? base / 1.2 : base * 1.2);
    // The result is kept in m_fontSize so the returned pointer stays valid; adjustedProperty
    // compares that pointer to tell a parent-derived size.
    m_fontSize = std::to_string(std::max(1L, size)) + "px";
    return m_fontSize.c_str();
}

template <class Base>
bool Legacy<Base>::ownProperty(const char* name) const
{
    if (this->m_style.get_property(name))
        return true;
    const char* inlineStyle = this->get_attr("style");
    // The inline style is searched as lowercased text, a plain substring test, so "color" is also
    // found inside "background-color".
    return inlineStyle && std::strstr(lowerTrimmed(inlineStyle).c_str(), name);
}

template <class Base>
void Legacy<Base>::pictureBox()
{
    if (std::strcmp(this->get_tagName(), "img") != 0)
        return;
    // Cleared on every call, so only a box set at the end of this call counts as auto-sized.
    m_brokenAutoSize = false;
    // Inline pictures become inline-block here, before the test below, so an originally inline
    // picture also counts as in the line.
    if (this->m_display == litehtml::display_inline)
        this->m_display = litehtml::display_inline_block;
    if (!m_page)
        return;
    const char* src = this->get_attr("src");
    // A picture whose source is available keeps its normal box.
    if (src && m_page->imageAvailable(src, nullptr))
        return;
    const std::string alt = trimmed(this->get_attr("alt"));
    const bool sized = !this->m_css_width.is_predefined() || !this->m_css_height.is_predefined();
    // Given a size, the picture keeps its box, unless alternative text stands in for it
    // in the line of a standards-mode page (there it is text, whatever the size).
    const bool textInLine = !alt.empty() && this->m_display == litehtml::display_inline_block
                            && m_page->mode() != DocumentMode::Quirks;
    const int px = m_page->scale();
    int width = 16 * px, height = 16 * px;
    if (sized && !textInLine)
        return;
    if (!alt.empty()) {
        litehtml::font_metrics fm;
        const litehtml::uint_ptr font = this->get_font(&fm);
        width += m_page->text_width(alt.c_str(), font); // the text follows the symbol at once
        height = std::max(height, fm.ascent);
    } else if (this->get_attr("alt")) {
        // alt present but empty or blank collapses the picture to nothing.
        width = height = 0;
    }
    this->m_css_width.set_value(float(width), litehtml::css_units_px);
    this->m_css_height.set_value(float(height), litehtml::css_units_px);
    // Tells brokenPictureRatio to leave this box alone.
    m_brokenAutoSize = true;
}

template <class Base>
void Legacy<Base>::brokenPictureRatio()
{
    // Only for a missing img with a width and an auto height, whose box pictureBox did not set.
    if (!m_page || m_brokenAutoSize || std::strcmp(this->get_tagName(), "img") != 0
        || !this->m_css_height.is_predefined() || this->m_css_width.is_predefined())
        return;
    const char* width = this->get_attr("width");
    const char* height = this->get_attr("height");
    const int w = legacyInt(width), h = legacyInt(height);
    const char* src = this->get_attr("src");
    // Both attributes must be positive numbers without '%', and the source must be unavailable.
    if (w <= 0 || h <= 0 || std::strchr(width, '%') || std::strchr(height, '%')
        || (src && m_page->imageAvailable(src, nullptr)))
        return;
    // Needs m_pos.width already laid out; with width="200" height="100" laid out at 300px, the
    // height becomes 150.
    this->m_pos.height = int(std::lround(double(this->m_pos.width) * h / w));
}

template <class Base>
void Legacy<Base>::bordersInTextColour()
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
    // The inherited text colour, black when none is found.
    const litehtml::web_color colour = this->get_color("color", true, litehtml::web_color(0, 0, 0));
    for (const auto& s : sides)
        if (s.side->style != litehtml::border_style_none && !this->m_style.get_property(s.property))
            s.side->color = colour;
}

// The member templates are defined only in this file, so each one is instantiated for every base
// listed by QB_LEGACY_FOR_EACH_BASE; a new member needs a line here or linking fails.
#define QB_INSTANTIATE(B) \
    template void Legacy<B>::scalePseudoElements(); \
    template const tchar_t* Legacy<B>::inheritedLineHeight() const; \
    template void Legacy<B>::numberListItems(); \
    template const tchar_t* Legacy<B>::ownVerticalAlign(const tchar_t* def) const; \
    template const tchar_t* Legacy<B>::adjustedProperty(const tchar_t* name, const tchar_t* v) const; \
    template const tchar_t* Legacy<B>::fontWeight(const tchar_t* v); \
    template const tchar_t* Legacy<B>::fontSize(const tchar_t* v) const; \
    template bool Legacy<B>::ownProperty(const char* name) const; \
    template void Legacy<B>::pictureBox(); \
    template void Legacy<B>::brokenPictureRatio(); \
    template void Legacy<B>::bordersInTextColour();
QB_LEGACY_FOR_EACH_BASE(QB_INSTANTIATE)
#undef QB_INSTANTIATE

} // namespace qb::render::legacy
