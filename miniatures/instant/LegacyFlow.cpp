// Where lines and blocks fall: quirks-mode margins and line heights, fractional line
// heights, collapsing margins, empty lines of <br> and centring by <center>.
#include "miniatures/instant/LegacyElementImpl.h"

namespace qb::render::legacy {

template <class Base>
void Legacy<Base>::dropQuirkyMargins()
{
    // This applies only in quirks mode. It runs from parse_styles before the base computes
    // margins.
    if (!m_page || m_page->mode() != DocumentMode::Quirks)
        return;
    const char* tag = this->get_tagName();
    struct Default { const char* tag; const char* margin; };
    static const Default defaults[] = {{"p", "1em"}, {"h1", "0.67em"}, {"h2", "0.83em"}, {"h3", "1em"},
                                       {"h4", "1.33em"}, {"h5", "1.67em"}, {"h6", "2.33em"}, {"ul", "1em"},
                                       {"ol", "1em"}, {"dl", "1em"}, {"dir", "1em"}, {"menu", "1em"},
                                       {"blockquote", "1em"}, {"pre", "1em"}};
    // A margin counts as the user agent's only if its text equals the listed default exactly.
    // "1em" on a p is dropped at a quirky edge, while "16px" is kept.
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
    // The top and bottom edges are tested separately, each dropping only its own margin.
    if (isUaMargin("margin-top") && reachesQuirkyEdge(true))
        this->m_style.add_property("margin-top", "0", nullptr, false, this);
    if (isUaMargin("margin-bottom") && reachesQuirkyEdge(false))
        this->m_style.add_property("margin-bottom", "0", nullptr, false, this);
}

// The walk goes up the ancestors. At each level the current element must be the first (or last)
// displayed child that is not white space or a comment. A td or th ancestor ends it with true. The
// body ends it with true only for the top edge. A non-block ancestor, or one with a border or
// padding on that side, ends it with false. Running out of ancestors also gives false. For
// example, in <td><div><p> with no padding on the div, p is first in div and div is first in td,
// so the answer is true.
template <class Base>
bool Legacy<Base>::reachesQuirkyEdge(bool top) const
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
            // This builds "border-top-style" and "padding-top" (or the bottom ones). Only "none",
            // "0" and "0px" count as absent, so "0em" stops the collapse.
            std::snprintf(name, sizeof name, prop, side);
            const tchar_t* v = parent->get_style_property(name, false, nullptr);
            if (v && std::strcmp(v, "none") != 0 && std::strcmp(v, "0") != 0 && std::strcmp(v, "0px") != 0)
                return false;
        }
    }
    return false;
}

template <class Base>
void Legacy<Base>::spreadFractionalLineHeight()
{
    // m_lh_predefined means no explicit line-height was set, so there is no exact value to spread.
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
    // A unitless value and em both multiply the font size, and % divides by 100. Any other unit,
    // such as pt, leaves the layout unchanged.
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
    // fraction is the part of a line that litehtml's integer line height lost or gained.
    // Zero-sized differences and whole pixels are left alone.
    const double fraction = exact - this->m_line_height;
    if (std::abs(fraction) < 0.01 || std::abs(fraction) >= 1)
        return;
    int lines = 0;
    for (auto& box : this->m_boxes) {
        // Each box moves by the rounded sum over the lines above it, so the error never grows past
        // half a pixel. With a fraction of 0.5, boxes after 1, 2 and 3 lines move by 1, 1 and 2
        // (lround rounds halves away from zero).
        const int shift = int(std::lround(lines * fraction));
        if (shift)
            box->y_shift(shift);
        if (box->get_type() == litehtml::box_line)
            ++lines;
    }
    // A fixed CSS height keeps its size. An automatic one grows by the total shift.
    if (this->m_css_height.is_predefined())
        this->m_pos.height += int(std::lround(lines * fraction));
}

template <class Base>
void Legacy<Base>::makeRoomForRaisedText()
{
    if (this->m_boxes.empty())
        return;
    // shift accumulates as the page goes down. Every later box moves by the room made for the
    // lines above it.
    const int scale = m_page ? m_page->scale() : 1;
    int shift = 0;
    litehtml::elements_vector items;
    for (auto& box : this->m_boxes) {
        if (shift)
            box->y_shift(shift);
        if (box->get_type() != litehtml::box_line)
            continue;
        items.clear();
        box->get_elements(items);
        const int top = box->top(), bottom = box->top() + box->height();
        int above = 0, below = 0;
        for (const auto& item : items) {
            // The nearest raised or lowered inline around the item; inline nesting is the
            // page's to choose, so only a few levels are looked at.
            litehtml::vertical_align va = litehtml::va_baseline;
            litehtml::element::ptr inlineEl = item;
            // The search stops at this element and after 8 levels, so a raise on an ancestor
            // beyond that is ignored.
            for (int depth = 0; inlineEl && inlineEl.get() != this && depth < 8; inlineEl = inlineEl->parent(), ++depth) {
                va = inlineEl->get_vertical_align();
                if (va == litehtml::va_super || va == litehtml::va_sub)
                    break;
            }
            if (va != litehtml::va_super && va != litehtml::va_sub)
                continue;
            if (!inlineEl || inlineEl.get() == this)
                continue;
            // Browsers move the baseline by a third (up) or a fifth (down) of the font size
            // around it, plus a pixel; litehtml leaves it where it is.
            const auto around = inlineEl->parent();
            // The font size is divided by scale so that the thirds and fifths are taken in
            // unscaled pixels. At scale 1 and 16px, super moves up 6 and sub moves down 4. At
            // scale 2 and 32px, size is 16 and super moves up 12.
            const int size = (around ? around->get_font_size() : 16 * scale) / scale;
            const int offset = (va == litehtml::va_super ? -(size / 3 + 1) : size / 5 + 1) * scale;
            litehtml::position& p = item->get_position();
            p.y += offset;
            // above and below are how far the moved items stick out of the line box.
            above = std::max(above, top - p.y);
            below = std::max(below, p.y + p.height - bottom);
        }
        // Overflow above pushes this line down at once. Overflow below only pushes the lines after
        // it.
        if (above > 0) {
            box->y_shift(above);
            shift += above;
        }
        shift += below;
    }
    if (shift && this->m_css_height.is_predefined())
        this->m_pos.height += shift;
}

template <class Base>
void Legacy<Base>::collapseSiblingMargins()
{
    // Table-like displays are left alone.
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
        // Floats are moved with the in-flow blocks, but only in-flow children take part in
        // collapsing.
        if (shift && (inFlow || child->get_float() != litehtml::float_none))
            child->get_position().y -= shift;
        if (!inFlow)
            continue;
        if (!block) {
            // Inline content between two blocks ends their adjacency; white space does not.
            if (!child->is_white_space())
                above = nullptr;
            continue;
        }
        // This corrects only pairs where the block above has a bottom border or padding. Both
        // margins must be positive, and the smaller one is removed: a bottom margin of 20 and a
        // top margin of 12 leave a gap of 20 instead of 32.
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
    // An automatic height shrinks by the total removed, never below zero.
    if (shift && this->m_css_height.is_predefined())
        this->m_pos.height = std::max(0, this->m_pos.height - shift);

    // The same mistake at the top: litehtml moves a bordered first child up by its
    // margin but does not give the margin to this block, through which it collapses.
    if (!this->collapse_top_margin())
        return;
    // Only the first displayed, in-flow, non-floating child is looked at; the loop breaks after
    // it.
    for (const auto& child : this->m_children) {
        if (child->skip() || child->get_display() == litehtml::display_none || child->is_white_space())
            continue;
        const auto cd = child->get_display();
        const bool block = cd == litehtml::display_block || cd == litehtml::display_table
                           || cd == litehtml::display_list_item;
        if (!child->in_normal_flow() || child->get_float() != litehtml::float_none)
            continue;
        // For example, an own top margin of 0 and a bordered child asking 16 make this block's
        // margin 16 and move it down 16.
        if (block && (child->border_top() || child->padding_top()) && child->margin_top() > this->m_margins.top) {
            const int delta = child->margin_top() - this->m_margins.top;
            this->m_margins.top += delta;
            this->m_pos.y += delta;
        }
        if (block && (d == litehtml::display_block || d == litehtml::display_list_item))
            pullUpCollapsedChild(*child);
        break;
    }
}

template <class Base>
void Legacy<Base>::pullUpCollapsedChild(litehtml::element& first)
{
    // litehtml lifts a first child by the margin it asked for before it was laid out.
    // A child that took a margin over from its own first child (<center><table
    // style="margin-top:16px">) keeps that margin inside this block as well as above it,
    // once per level of nesting. Its border edge belongs at the top of this block.
    const int borderTop = first.get_position().y - first.border_top() - first.padding_top();
    // borderTop is where the child's border edge stands within this block. The lift never exceeds
    // the child's own margin, so a child at 16 with margin 16 makes every displayed child that is
    // not absolutely or fixed positioned move up 16.
    const int shift = std::min(borderTop, first.margin_top());
    if (shift <= 0)
        return;
    for (const auto& child : this->m_children)
        if (!child->skip() && child->get_display() != litehtml::display_none
            && child->get_element_position() != litehtml::element_position_absolute
            && child->get_element_position() != litehtml::element_position_fixed)
            child->get_position().y -= shift;
    if (this->m_css_height.is_predefined())
        this->m_pos.height = std::max(0, this->m_pos.height - shift);
}

template <class Base>
void Legacy<Base>::markEmptyLineBreaks()
{
    // A br makes an empty line when nothing inline precedes it on its line. That is true at the
    // start of the block, after another br, after a block-level child, or after an inline that
    // ends with a br. In "text<br><br>" the first br is false and the second is true.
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

// The walk follows the last displayed child that is not white space down through inline elements.
// It is true only if that chain ends at a br. An empty element, text, or a non-inline last child
// gives false; <span>a<b>b<br></b></span> gives true.
template <class Base>
bool Legacy<Base>::endsWithBreak(litehtml::element::ptr el)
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

template <class Base>
void Legacy<Base>::applyLegacyCentering()
{
    const std::string tag = this->get_tagName();
    if (tag != "table" && tag != "div")
        return;
    // This runs from parse_styles before the base, so the auto margins take effect in this same
    // parse.
    const std::string align = inheritedLegacyAlign(this);
    if (align.empty())
        return;
    // A div is only moved when it has a width of its own, since a full-width div has nothing to
    // centre.
    if (tag == "div" && !ownProperty("width"))
        return;
    // Without its own text-align, a centred table would pass the centring on to its cell text, so
    // it is set to left.
    if (tag == "table" && !this->m_style.get_property("text-align"))
        this->m_style.add_property("text-align", "left", nullptr, false, this);
    // Only side margins of its own keep a block from being centred: a browser centres
    // <table style="margin-top:16px"> in <center> all the same.
    if (this->get_attr("align") || ownProperty("margin-left") || ownProperty("margin-right")
        || ownProperty("margin:") || ownProperty("float"))
        return;
    // right sets only the left margin to auto, which pushes the block to the right edge.
    if (align == "center" || align == "right")
        this->m_style.add_property("margin-left", "auto", nullptr, false, this);
    if (align == "center")
        this->m_style.add_property("margin-right", "auto", nullptr, false, this);
}

template <class Base>
bool Legacy<Base>::quirkyLines() const
{
    const auto d = this->m_display;
    // Only blocks, table cells and inline blocks qualify, and never in standards mode.
    if (d != litehtml::display_block && d != litehtml::display_table_cell && d != litehtml::display_inline_block)
        return false;
    auto* page = m_page;
    if (!page || page->mode() == DocumentMode::Standards)
        return false;
    // In limited-quirks mode every displayed child must be an img. An element with no displayed
    // children is not quirky.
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

template <class Base>
int Legacy<Base>::get_base_line()
{
    const int fallback = Base::get_base_line();
    // Only a non-replaced inline block whose last box is a line is computed here. Everything else
    // keeps litehtml's answer.
    if (this->m_display != litehtml::display_inline_block || this->is_replaced() || this->m_boxes.empty()
        || this->m_boxes.back()->get_type() != litehtml::box_line)
        return fallback;
    const auto& line = this->m_boxes.back();
    litehtml::elements_vector items;
    line->get_elements(items);
    // Where the line's baseline stands, in this block's coordinates: on the text of the
    // line (its own text first: raised text of an inline inside stands elsewhere), else
    // on a box aligned to it (baseline or middle), else, with only top-aligned boxes, on
    // the strut at the top of the line.
    std::optional<int> baseline;
    for (const auto& item : items) {
        if (item->get_display() != litehtml::display_inline_text)
            continue;
        litehtml::font_metrics fm;
        item->get_font(&fm);
        const int at = item->get_position().y + fm.ascent;
        // The first text on the line gives a baseline. Text whose parent is this element overrides
        // it and ends the search.
        if (!baseline || item->parent().get() == this)
            baseline = at;
        if (item->parent().get() == this)
            break;
    }
    litehtml::font_metrics strut;
    this->get_font(&strut);
    bool onlyTop = true;
    // This runs only when the line has no text. The first baseline- or middle-aligned box sets the
    // baseline. onlyTop stays true while every box seen is top-aligned, including when there are
    // none.
    for (const auto& item : items) {
        if (baseline)
            break;
        if (item->get_display() == litehtml::display_inline_text)
            continue;
        const int top = item->get_position().y - item->content_margins_top();
        const auto va = item->get_vertical_align();
        onlyTop = onlyTop && va == litehtml::va_top;
        if (va == litehtml::va_baseline)
            baseline = top + item->height() - item->get_base_line();
        else if (va == litehtml::va_middle) // its middle is half an x-height above the baseline
            baseline = top + item->height() / 2 + strut.x_height / 2;
    }
    if (!baseline && onlyTop)
        baseline = line->top() + this->line_height() - strut.base_line();
    if (!baseline)
        return fallback;
    // The result is measured up from the bottom margin edge. A line bottom of 40, a baseline of 30
    // and bottom margins of 5 give 15.
    return line->bottom() - *baseline + this->content_margins_bottom();
}

// Every method defined in this file is instantiated for each base. A new method needs its own line
// here.
#define QB_INSTANTIATE(B) \
    template int Legacy<B>::get_base_line(); \
    template void Legacy<B>::dropQuirkyMargins(); \
    template bool Legacy<B>::reachesQuirkyEdge(bool top) const; \
    template void Legacy<B>::spreadFractionalLineHeight(); \
    template void Legacy<B>::makeRoomForRaisedText(); \
    template void Legacy<B>::collapseSiblingMargins(); \
    template void Legacy<B>::pullUpCollapsedChild(litehtml::element&); \
    template void Legacy<B>::markEmptyLineBreaks(); \
    template bool Legacy<B>::endsWithBreak(litehtml::element::ptr el); \
    template void Legacy<B>::applyLegacyCentering(); \
    template bool Legacy<B>::quirkyLines() const;
QB_LEGACY_FOR_EACH_BASE(QB_INSTANTIATE)
#undef QB_INSTANTIATE

} // namespace qb::render::legacy
