// Our elements: litehtml's own plus the presentational HTML of stationery. The families of
// rewrites live in the other Legacy*.cpp files.
#include "miniatures/instant/LegacyElementImpl.h"

#include <el_link.h>
#include <el_style.h>

namespace qb::render::legacy {

template <class Base>
int Legacy<Base>::select(const litehtml::css_selector& selector, bool apply_pseudo)
{
    // Each selector match is charged to the page before litehtml performs it. Without a page the
    // match runs uncharged.
    if (m_page)
        m_page->chargeSelectorMatch();
    return Base::select(selector, apply_pseudo);
}

template <class Base>
void Legacy<Base>::apply_stylesheet(const litehtml::css& sheet)
{
    // Only an element without a parent charges the sheet, once, by its selector count. The
    // elements the base call goes on to reach all have a parent, so a sheet applied to the whole
    // tree is charged once.
    if (m_page && !this->have_parent())
        m_page->chargeSheetApplication(qint64(sheet.selectors().size()));
    Base::apply_stylesheet(sheet);
}

template <class Base>
void Legacy<Base>::set_attr(const tchar_t* name, const tchar_t* val)
{
    // The text of a style attribute is passed through rewriteCss before litehtml parses it.
    if (val && std::strcmp(name, "style") == 0) {
        Base::set_attr(name, rewriteCss(val).c_str());
        return;
    }
    // An empty or meaningless colour paints nothing in browsers; litehtml paints black.
    if (val && std::strcmp(name, "bgcolor") == 0 && legacyColor(val).empty())
        return;
    // Spans decide the size of a table's grid: keep them to what browsers accept.
    if (val && (std::strcmp(name, "colspan") == 0 || std::strcmp(name, "rowspan") == 0)) {
        // Only colspan and rowspan reach this line, so the first letter picks the limit: 1000 for
        // colspan, 65534 for rowspan.
        const int limit = name[0] == 'c' ? 1000 : 65534;
        // atoi gives 0 for text with no leading digits, so colspan="abc" becomes "1". colspan="0"
        // also becomes "1", and colspan="2000" becomes "1000". An in-range value such as "3x"
        // falls through and keeps its original text.
        int n = std::atoi(val);
        if (n < 1 || n > limit) {
            n = std::clamp(n, 1, limit);
            Base::set_attr(name, std::to_string(n).c_str());
            return;
        }
    }
    Base::set_attr(name, val);
}

template <class Base>
void Legacy<Base>::parse_attributes()
{
    // List items are numbered before litehtml reads the attributes.
    numberListItems();
    Base::parse_attributes();
    // The presentational hints go into the element's own style map only after the base has parsed
    // the attributes.
    for (const auto& [name, value] : hintsFor(this))
        this->m_style.add_property(name.c_str(), value.c_str(), nullptr, false, this);
}

template <class Base>
void Legacy<Base>::parse_styles(bool is_reparse)
{
    // Styling can run out of time here, once per element and parse.
    if (m_page)
        m_page->checkDeadline();
    // Centring and quirky margins write to m_style, so they must run before the base computes the
    // style from it. The steps after the base call read the values it computed, such as m_display.
    applyLegacyCentering();
    dropQuirkyMargins();
    // While this is false, get_style_property bypasses the m_inherited cache. Clearing the cache
    // makes a reparse start from fresh answers.
    m_styleFinal = !is_reparse; // litehtml adds the style attribute first thing
    m_inherited.clear();
    scalePseudoElements();
    Base::parse_styles(is_reparse);
    pictureBox();
    bordersInTextColour();
    fitPercentImageInCell();
    quirksCellHeight();
    m_quirkyLines = quirkyLines();
    markEmptyLineBreaks();
    // m_leafTable marks a table that holds no table at any depth below it.
    m_leafTable = this->m_display == litehtml::display_table && !containsTable(this->shared_from_this());
    parseLayers();
    parseBackgroundSize();
    m_clipToText = clipsBackgroundToText();
    parseTextInk();
}

template <class Base>
const tchar_t* Legacy<Base>::get_style_property(const tchar_t* name, bool inherited, const tchar_t* def) const
{
    // Inherited lookups of vertical-align are answered by ownVerticalAlign. Inherited lookups of
    // line-height, when the element has no line-height of its own, go to inheritedLineHeight first
    // and fall through only if it gives nothing.
    if (inherited && std::strcmp(name, "vertical-align") == 0)
        return ownVerticalAlign(def);
    if (inherited && std::strcmp(name, "line-height") == 0 && !this->m_style.get_property(name))
        if (const tchar_t* v = inheritedLineHeight())
            return v;
    const tchar_t* v = nullptr;
    // The cache is a linear list keyed by name. A cached null answers with the caller's own def,
    // so one entry serves callers with different defaults.
    if (inherited && m_styleFinal) {
        // litehtml looks inherited properties up through every ancestor's property map,
        // for every text run; once this element's style is complete, remember answers.
        for (const auto& [key, value] : m_inherited)
            if (key == name)
                return value ? value : def;
        // The base is asked with a null default so that the cached value never holds one caller's
        // def.
        v = adjustedProperty(name, Base::get_style_property(name, true, nullptr));
        m_inherited.emplace_back(name, v);
        return v ? v : def;
    }
    return adjustedProperty(name, Base::get_style_property(name, inherited, def));
}

template <class Base>
int Legacy<Base>::render(int x, int y, int max_width, bool second_pass)
{
    if (m_page)
        m_page->checkDeadline();
    // resolveQuirksPercentHeight, resolvePercentWidth and capTableWidth may rewrite the CSS sizes
    // for this pass only. The authored values are put back after the base render, so the next pass
    // starts from them again.
    const litehtml::css_length cssHeight = this->m_css_height;
    const litehtml::css_length cssWidth = this->m_css_width;
    resolveQuirksPercentHeight();
    resolvePercentWidth(max_width);
    capTableWidth(max_width);
    const bool table = this->m_display == litehtml::display_table;
    // Only tables widen fixed columns. The column lengths returned are restored once the table has
    // shared out its width.
    const std::vector<litehtml::css_length> columns = table ? widenFixedColumns() : std::vector<litehtml::css_length>();
    int wanted = Base::render(x, y, max_width, second_pass);
    growCellToContent();
    this->m_css_height = cssHeight;
    this->m_css_width = cssWidth;
    if (table) {
        // shareTableWidth may change the width the table reports.
        wanted = shareTableWidth(x, y, max_width, second_pass, wanted);
        restoreColumns(columns);
    }
    spreadFractionalLineHeight();
    makeRoomForRaisedText();
    collapseSiblingMargins();
    if (m_emptyLineBreak)
        this->m_pos.height = this->line_height();
    brokenPictureRatio();
    // A table with a given width takes that width; litehtml would report the width
    // of all its content on one line, and a surrounding table would grow to it.
    if (this->m_display == litehtml::display_table && !this->m_css_width.is_predefined())
        return std::min(wanted, this->m_pos.width + this->content_margins_left() + this->content_margins_right());
    return wanted;
}

template <class Base>
void Legacy<Base>::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip)
{
    Base::draw(hdc, x, y, clip);
    // Only images of at least 2×2 pixels get a broken-image picture.
    if (std::strcmp(this->get_tagName(), "img") != 0 || this->m_pos.width < 2 || this->m_pos.height < 2)
        return;
    auto* page = m_page;
    const char* src = this->get_attr("src");
    if (!page || page->imageAvailable(src, nullptr))
        return;
    // m_pos is relative to the parent, so the box is moved by the draw offset.
    litehtml::position box = this->m_pos;
    box.x += x;
    box.y += y;
    page->drawBrokenImage(hdc, box, this->get_attr("alt", ""), this->get_font(),
                          this->get_color("color", true), !m_brokenAutoSize, this->m_text_align);
}

template <class Base>
int Legacy<Base>::line_height() const
{
    // With quirky lines a block holding only pictures gets no strut height. get_font zeroes the
    // font metrics to match, while returning the same font handle.
    return m_quirkyLines ? 0 : Base::line_height();
}

template <class Base>
litehtml::uint_ptr Legacy<Base>::get_font(litehtml::font_metrics* fm)
{
    const litehtml::uint_ptr font = Base::get_font(fm);
    if (fm && m_quirkyLines)
        fm->ascent = fm->descent = fm->height = fm->x_height = 0;
    return font;
}

// The methods are defined in this file, so each base listed by QB_LEGACY_FOR_EACH_BASE needs an
// explicit instantiation here. A new method missing from this list will not link.
#define QB_INSTANTIATE(B) \
    template int Legacy<B>::select(const litehtml::css_selector& selector, bool apply_pseudo); \
    template void Legacy<B>::apply_stylesheet(const litehtml::css& sheet); \
    template void Legacy<B>::set_attr(const tchar_t* name, const tchar_t* val); \
    template void Legacy<B>::parse_attributes(); \
    template void Legacy<B>::parse_styles(bool is_reparse); \
    template const tchar_t* Legacy<B>::get_style_property(const tchar_t* name, bool inherited, const tchar_t* def) const; \
    template int Legacy<B>::render(int x, int y, int max_width, bool second_pass); \
    template void Legacy<B>::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip); \
    template int Legacy<B>::line_height() const; \
    template litehtml::uint_ptr Legacy<B>::get_font(litehtml::font_metrics* fm);
QB_LEGACY_FOR_EACH_BASE(QB_INSTANTIATE)
#undef QB_INSTANTIATE

namespace {

// <style>: its text goes through our CSS rewrites on its way to the document.
class StyleElement : public litehtml::el_style {
public:
    using el_style::el_style;

    bool appendChild(const litehtml::element::ptr& el) override
    {
        // Children are kept so that parse_attributes can read their text. They are still handed to
        // el_style as well.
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
        // The text of every child is gathered into one string, in order.
        std::string text;
        for (const auto& node : m_nodes)
            node->get_text(text);
        auto doc = get_document();
        if (!doc)
            return;
        auto* page = dynamic_cast<PageContainer*>(doc->container());
        // A container that is not a PageContainer is matched against a default MediaWindow.
        const MediaWindow window = page ? page->mediaWindow() : MediaWindow();
        // A style sheet whose media list does not match is never added, so no later window change
        // can bring it back.
        if (!mediaQueryListMatches(m_media, window))
            return;
        // @media blocks are resolved against the same window before the CSS rewrites run.
        const std::string css = rewriteCss(resolveMediaRules(text, window));
        if (page)
            page->chargeStyleSheet(css);
        doc->add_stylesheet(css.c_str(), nullptr, nullptr);
    }

private:
    litehtml::elements_vector m_nodes;
    std::string m_media;
};

// <link rel="stylesheet" media="...">: the media list answered as for <style>, litehtml
// left only "all" or "not all" to read.
class LinkElement : public litehtml::el_link {
public:
    using el_link::el_link;

    void set_attr(const tchar_t* name, const tchar_t* val) override
    {
        if (val && std::strcmp(name, "media") == 0) {
            auto doc = get_document();
            auto* page = doc ? dynamic_cast<PageContainer*>(doc->container()) : nullptr;
            // The media list is answered once, when the attribute is set, so litehtml only ever
            // sees "all" or "not all".
            val = mediaQueryListMatches(val, page ? page->mediaWindow() : MediaWindow()) ? "all" : "not all";
        }
        el_link::set_attr(name, val);
    }
};

} // namespace

} // namespace qb::render::legacy

namespace qb::render {

using namespace legacy;

std::shared_ptr<litehtml::element> createLegacyElement(const char* tag, const std::shared_ptr<litehtml::document>& doc)
{
    // Tags are compared exactly, case included. td and th share el_td, and any unlisted tag
    // becomes Legacy<html_tag>.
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
    if (t == "link")
        return std::make_shared<LinkElement>(doc);
    // title, base and script get no element of ours; a null here leaves the choice to litehtml.
    if (t == "title" || t == "base" || t == "script")
        return nullptr;
    return std::make_shared<Legacy<litehtml::html_tag>>(doc);
}

} // namespace qb::render
