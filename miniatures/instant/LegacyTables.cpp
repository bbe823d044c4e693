// Tables and their cells: percentage widths and heights, column shares, quirks-mode
// cell heights.
#include "miniatures/instant/LegacyElementImpl.h"

namespace qb::render::legacy {

// In quirks mode, a table with a percentage height is given a height in pixels. Every ancestor up
// to the body must have no declared height and must not be a table cell. The percentage is then
// taken of the body's content height (the client rect height less the body's vertical margins,
// padding and borders), and the table's own vertical margins are subtracted. Example: a client
// height of 600 and body margins of 8 each give 584, so 50% comes to 292 px.
template <class Base>
void Legacy<Base>::resolveQuirksPercentHeight()
{
    if (this->m_display != litehtml::display_table || this->m_css_height.is_predefined()
        || this->m_css_height.units() != litehtml::css_units_percentage || !m_page
        || m_page->mode() != DocumentMode::Quirks)
        return;
    litehtml::element::ptr body;
    // The body test comes before the other tests, so the body's own height or display never stops
    // the walk. A cell or a sized ancestor in between leaves the percentage to litehtml.
    for (auto p = this->parent(); p; p = p->parent()) {
        if (p->is_body()) {
            body = p;
            break;
        }
        const auto d = p->get_display();
        if (d == litehtml::display_table_cell || !p->get_css_height().is_predefined())
            return;
    }
    // With no body above the table (the chain ends first), the percentage stays as it is.
    if (!body)
        return;
    litehtml::position client;
    m_page->get_client_rect(client);
    const int bodyHeight = client.height - body->margin_top() - body->margin_bottom() - body->padding_top()
                           - body->padding_bottom() - body->border_top() - body->border_bottom();
    const int height = saturatedPixels(double(this->m_css_height.val()) * bodyHeight / 100.0) - this->margin_top() - this->margin_bottom();
    // Large margins can push the result below zero, so it is floored at 0 px.
    this->m_css_height.set_value(float(std::max(0, height)), litehtml::css_units_px);
}

// For block, inline-block, table, inline-table and list-item boxes other than img, a percentage
// width becomes pixels, measured by lengthPixels against maxWidth. When maxWidth is zero or
// negative, the percentage is kept rather than resolved against nothing.
template <class Base>
void Legacy<Base>::resolvePercentWidth(int maxWidth)
{
    const auto d = this->m_display;
    if ((d != litehtml::display_block && d != litehtml::display_inline_block && d != litehtml::display_table
         && d != litehtml::display_inline_table && d != litehtml::display_list_item)
        || this->m_css_width.is_predefined() || this->m_css_width.units() != litehtml::css_units_percentage
        || std::strcmp(this->get_tagName(), "img") == 0 || maxWidth <= 0)
        return;
    this->m_css_width.set_value(float(lengthPixels(this->m_css_width, maxWidth)), litehtml::css_units_px);
}

// A table with both a width and a max-width has both resolved against maxWidth. The width drops to
// the cap only when the cap is positive and smaller. Example: width 900px with a max-width that
// resolves to 800 leaves 800px.
template <class Base>
void Legacy<Base>::capTableWidth(int maxWidth)
{
    if (this->m_display != litehtml::display_table || this->m_css_max_width.is_predefined()
        || this->m_css_width.is_predefined())
        return;
    const int width = lengthPixels(this->m_css_width, maxWidth);
    const int cap = lengthPixels(this->m_css_max_width, maxWidth);
    if (cap > 0 && cap < width)
        this->m_css_width.set_value(float(cap), litehtml::css_units_px);
}

// Works out a new width for each column of an already rendered table, so that the widths add up to
// the columns' present total. The table is rendered again with those widths as pixel column
// widths, and the smaller of wanted and the new render's result is returned. Columns are
// automatic, fixed or percentage. An over-wide table with a pixel width of its own is narrowed by
// giving each column its share of the room beyond its least width. Any other table is filled from
// the minimum widths upward. When the shares fail to add up exactly, or change nothing, wanted is
// returned untouched.
template <class Base>
int Legacy<Base>::shareTableWidth(int x, int y, int maxWidth, bool secondPass, int wanted)
{
    auto* grid = this->m_grid.get();
    // One column, or no rows, leaves nothing to redistribute.
    if (!grid || grid->cols_count() < 2 || grid->rows_count() < 1)
        return wanted;
    const int n = grid->cols_count();
    const size_t columns = static_cast<size_t>(n);
    std::vector<int> current(columns), desired(columns);
    int available = 0;
    // available is the sum of the widths litehtml gave the columns, and every share computed below
    // must add up to it.
    for (int i = 0; i < n; ++i)
        available += current[size_t(i)] = grid->column(i).width;

    std::vector<int> minW(columns), maxW(columns);
    std::vector<char> kind(columns); // 'a'uto, 'f'ixed, 'p'ercent
    std::vector<float> declared(columns);
    for (int i = 0; i < n; ++i) {
        const auto& col = grid->column(i);
        minW[size_t(i)] = col.min_width;
        // maxW is never below minW, so an automatic column never asks for less than its least
        // width.
        maxW[size_t(i)] = std::max(col.max_width, col.min_width);
        if (col.css_width.is_predefined() || col.css_width.val() <= 0) {
            kind[size_t(i)] = 'a';
        } else if (col.css_width.units() == litehtml::css_units_percentage) {
            kind[size_t(i)] = 'p';
            declared[size_t(i)] = col.css_width.val();
        } else {
            kind[size_t(i)] = 'f';
            // A fixed width in units other than percent is resolved with the current column total
            // as its base.
            declared[size_t(i)] = float(lengthPixels(col.css_width, available));
        }
    }
    // Columns asking for more than a table of a given width has: litehtml widens the table
    // (a 600 px table of 630 px of columns comes out 630 px wide); browsers keep its width
    // and narrow the columns, each in proportion to what it asks for beyond its content.
    const int own = this->m_css_width.is_predefined() || this->m_css_width.units() == litehtml::css_units_percentage
                        ? -1
                        : lengthPixels(this->m_css_width, maxWidth);
    bool narrowed = false;
    // own is -1 when the table's width is missing or a percentage, and that skips this path. room
    // is the column total less the overflow. Example: columns of 630 in a 630 px box with a 600 px
    // own width leave room 600.
    if (own > 0 && this->m_pos.width > own) {
        // litehtml counts a fixed column's width as its minimum: only automatic columns
        // keep theirs.
        const int room = available - (this->m_pos.width - own);
        long long minimum = 0, wish = 0;
        std::vector<int> asked(columns), least(columns);
        for (int i = 0; i < n; ++i) {
            const size_t c = size_t(i);
            least[c] = kind[c] == 'a' ? minW[c] : 0;
            asked[c] = kind[c] == 'a' ? maxW[c]
                       : kind[c] == 'p' ? saturatedPixels(double(declared[c]) * available / 100.0)
                                        : int(declared[c]);
            asked[c] = std::max(asked[c], least[c]);
            minimum += least[c];
            wish += asked[c] - least[c];
        }
        // When the least widths do not fit in room, or no column asks beyond its least width,
        // narrowed stays false and the minimum-first path below runs instead.
        if (minimum <= room && wish > 0) {
            narrowed = true;
            int share = room - int(minimum);
            for (int i = 0; i < n; ++i) {
                const size_t c = size_t(i);
                // A column that asks for no more than its content (a single word, an empty
                // spacer) gets nothing; once the others have had theirs, nothing is left
                // of the wish to divide by.
                const long long extra = asked[c] - least[c];
                // wish shrinks as it goes, so the last column with any extra is given all of the
                // share still left, and the rounding loss lands there. Example: share 100 and
                // extras 1, 1, 1 give 33, 33 and 34. The shares then add up to room, which is why
                // left stays 0 on this path.
                const int add = extra > 0 ? int(share * extra / wish) : 0;
                wish -= extra;
                desired[c] = least[c] + add;
                share -= add;
            }
        }
    }
    int left = 0;
    if (!narrowed) {
        // Start from the minimum widths, then grow percentage and fixed columns to their
        // sizes, then share what is left among the automatic ones by their widest content.
        left = available;
        // left may go negative here when the minimums alone exceed available; that ends in the
        // early return further down.
        for (int i = 0; i < n; ++i)
            left -= desired[size_t(i)] = minW[size_t(i)];
        // Percentage columns grow before fixed ones, so when room is short the percentage columns
        // claim it first. No column grows past its target or past what is left.
        for (char k : {'p', 'f'}) {
            for (int i = 0; i < n && left > 0; ++i) {
                if (kind[size_t(i)] != k)
                    continue;
                const int target = k == 'p' ? saturatedPixels(double(declared[size_t(i)]) * available / 100.0) : int(declared[size_t(i)]);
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
                // The automatic columns' minimum widths go back into the pool, so those columns
                // are sized afresh from the whole remainder.
                left += desired[size_t(i)];
            }
        if (autoCount && left > 0) {
            for (int i = 0; i < n; ++i) {
                if (kind[size_t(i)] != 'a')
                    continue;
                // Each share is taken with running totals, so the last automatic column receives
                // whatever is left. Example: left 300 and widest contents of 100 and 200 give 100,
                // then 200. If every widest content is 0, the split is equal. A share raised to
                // its minimum width can drive left below zero.
                const int share = autoMax > 0 ? int(left * (long long)maxW[size_t(i)] / autoMax) : left / autoCount;
                const int w = std::max(minW[size_t(i)], share);
                desired[size_t(i)] = w;
                left -= w;
                autoMax -= maxW[size_t(i)];
                --autoCount;
            }
        } else if (autoCount) {
            // No room was left, so the automatic columns' minimums are taken out of the pool
            // again, and left returns to its earlier value of zero or less.
            for (int i = 0; i < n; ++i)
                if (kind[size_t(i)] == 'a')
                    left -= desired[size_t(i)];
        }
        if (left > 0) { // no automatic columns: the fixed and percentage ones share the rest
            long long total = 0;
            for (int i = 0; i < n; ++i)
                total += desired[size_t(i)];
            for (int i = 0; i < n && total > 0; ++i) {
                // Same running-total split as above, so the last column takes the remainder. If
                // every desired width is 0, left stays positive and the function returns early
                // below.
                const int add = int(left * (long long)desired[size_t(i)] / total);
                total -= desired[size_t(i)];
                desired[size_t(i)] += add;
                left -= add;
            }
        }
    }
    // A nonzero left means the shares do not sum to available; equal vectors mean another render
    // would change nothing.
    if (left != 0 || desired == current)
        return wanted; // other over-full tables keep litehtml's shares
    // A table with tables inside is laid out again only when its columns all have widths
    // of their own (the layouts of builder-made grids, where litehtml hands all the room
    // left over to the last column), and only a few levels deep: each level doubles the
    // layouts below it.
    const bool leaf = m_leafTable;
    // A table that is not a leaf goes on only with no automatic column and only when
    // enterTableRelayout agrees. Each such entry is matched by the leaveTableRelayout call after
    // the render.
    if (!leaf && (std::count(kind.begin(), kind.end(), 'a') > 0 || !m_page || !m_page->enterTableRelayout()))
        return wanted;
    // The authored column widths are swapped for the computed pixels only for this one render,
    // then put back, so later renders start again from the page's own widths.
    std::vector<litehtml::css_length> saved(columns);
    for (int i = 0; i < n; ++i) {
        saved[size_t(i)] = grid->column(i).css_width;
        grid->column(i).css_width.set_value(float(desired[size_t(i)]), litehtml::css_units_px);
    }
    const int again = Base::render(x, y, maxWidth, secondPass);
    for (int i = 0; i < n; ++i)
        grid->column(i).css_width = saved[size_t(i)];
    if (!leaf)
        m_page->leaveTableRelayout();
    return std::min(wanted, again);
}

// Each column with a pixel width is widened by the widest horizontal padding plus borders among
// the cells that sit alone in it and have a pixel width of their own. Example: a 100px column
// holding a 100px cell with 4 px padding and 1 px borders on each side becomes 110px. The widths
// as they were are returned, to be handed to restoreColumns.
template <class Base>
std::vector<litehtml::css_length> Legacy<Base>::widenFixedColumns()
{
    std::vector<litehtml::css_length> saved;
    auto* grid = this->m_grid.get();
    if (!grid || grid->cols_count() < 1)
        return saved;
    const int n = grid->cols_count();
    saved.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto& column = grid->column(i);
        // Every column is saved, changed or not, so the vector's size matches the column count
        // that restoreColumns checks.
        saved.push_back(column.css_width);
        if (column.css_width.is_predefined() || column.css_width.units() != litehtml::css_units_px)
            continue;
        // The cells alone in this column that give it this width: the widest box around
        // their content counts.
        int around = 0;
        for (int row = 0; row < grid->rows_count(); ++row) {
            const litehtml::table_cell* cell = grid->cell(i, row);
            // Cells spanning several columns are skipped, since their width belongs to more than
            // one column.
            if (!cell || !cell->el || cell->colspan > 1)
                continue;
            const litehtml::css_length w = cell->el->get_css_width();
            if (w.is_predefined() || w.units() != litehtml::css_units_px)
                continue;
            around = std::max(around, cell->el->padding_left() + cell->el->padding_right() + cell->el->border_left()
                                          + cell->el->border_right());
        }
        if (around > 0)
            column.css_width.set_value(column.css_width.val() + float(around), litehtml::css_units_px);
    }
    return saved;
}

// Writes saved widths back onto the grid's columns. A vector whose size differs from the current
// column count is ignored; this includes the empty one widenFixedColumns returns when there is no
// grid.
template <class Base>
void Legacy<Base>::restoreColumns(const std::vector<litehtml::css_length>& widths)
{
    auto* grid = this->m_grid.get();
    if (!grid || widths.size() != size_t(grid->cols_count()))
        return;
    for (int i = 0; i < grid->cols_count(); ++i)
        grid->column(i).css_width = widths[size_t(i)];
}

// Searches el's descendants, but not el itself, depth-first with an explicit stack, and returns
// true at the first element tagged table. Deep trees cannot overflow the call stack this way.
template <class Base>
bool Legacy<Base>::containsTable(const litehtml::element::ptr& el)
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

// An img whose width is a percentage, but which carries a positive width attribute and has a td
// among its nearest 64 ancestors as ancestorTagged checks, takes the attribute width times the
// page scale in pixels. Example: width="120" at scale 2 gives 240px.
template <class Base>
void Legacy<Base>::fitPercentImageInCell()
{
    if (std::strcmp(this->get_tagName(), "img") != 0 || this->m_css_width.is_predefined()
        || this->m_css_width.units() != litehtml::css_units_percentage)
        return;
    const int attrWidth = legacyInt(this->get_attr("width"));
    if (attrWidth <= 0 || !ancestorTagged(this, "td", 64))
        return;
    this->m_css_width.set_value(float(attrWidth * (m_page ? m_page->scale() : 1)), litehtml::css_units_px);
}

// In quirks mode, a td or th with a pixel height has its height counted as the border box. The
// pixel top and bottom padding and the widths of drawn borders are taken off, with a floor of 0.
// Example: 30px with 1 px padding and 1px solid borders top and bottom gives 26px.
template <class Base>
void Legacy<Base>::quirksCellHeight()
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
    // Borders styled none or hidden draw nothing, so their widths stay in the height.
    for (const litehtml::css_border* b : {&this->m_css_borders.top, &this->m_css_borders.bottom})
        if (b->style != litehtml::border_style_none && b->style != litehtml::border_style_hidden)
            subtract(b->width);
    this->m_css_height.set_value(std::max(0.0f, h), litehtml::css_units_px);
}

// A table cell with a declared height is made at least as tall as its content. The content height
// is the bottom of its last box or the height of its floats, whichever is greater. The height is
// only ever raised, never lowered.
template <class Base>
void Legacy<Base>::growCellToContent()
{
    if (this->m_display != litehtml::display_table_cell || this->m_css_height.is_predefined())
        return;
    int content = this->m_boxes.empty() ? 0 : this->m_boxes.back()->bottom();
    content = std::max(content, this->get_floats_height());
    if (content > this->m_pos.height)
        this->m_pos.height = content;
}

// Tests the tag name, not the display, so a td restyled to another display still counts.
template <class Base>
bool Legacy<Base>::is_table_cell_tag() const
{
    const char* tag = this->get_tagName();
    return std::strcmp(tag, "td") == 0 || std::strcmp(tag, "th") == 0;
}

// Explicitly instantiates every method defined here for each base that QB_LEGACY_FOR_EACH_BASE
// supplies, because the template bodies live only in this file. A method added here needs a line
// of its own in this list.
#define QB_INSTANTIATE(B) \
    template void Legacy<B>::resolveQuirksPercentHeight(); \
    template void Legacy<B>::resolvePercentWidth(int maxWidth); \
    template void Legacy<B>::capTableWidth(int maxWidth); \
    template int Legacy<B>::shareTableWidth(int x, int y, int maxWidth, bool secondPass, int wanted); \
    template bool Legacy<B>::containsTable(const litehtml::element::ptr& el); \
    template std::vector<litehtml::css_length> Legacy<B>::widenFixedColumns(); \
    template void Legacy<B>::restoreColumns(const std::vector<litehtml::css_length>& widths); \
    template void Legacy<B>::fitPercentImageInCell(); \
    template void Legacy<B>::quirksCellHeight(); \
    template void Legacy<B>::growCellToContent(); \
    template bool Legacy<B>::is_table_cell_tag() const;
QB_LEGACY_FOR_EACH_BASE(QB_INSTANTIATE)
#undef QB_INSTANTIATE

} // namespace qb::render::legacy
