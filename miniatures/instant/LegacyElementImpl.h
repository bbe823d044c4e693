#pragma once
// The class behind our elements and what its source files share. Only the instant
// engine's Legacy*.cpp files include it.
#include "miniatures/instant/CssFixups.h"
#include "miniatures/instant/LegacyElements.h"
#include "miniatures/instant/PageContainer.h"
#include "miniatures/instant/PageLengths.h"

#include <litehtml.h>

#include <el_anchor.h>
#include <el_before_after.h>
#include <el_body.h>
#include <el_break.h>
#include <el_div.h>
#include <el_font.h>
#include <el_image.h>
#include <el_para.h>
#include <el_table.h>
#include <el_td.h>
#include <el_tr.h>

#include <QBrush>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qb::render::legacy {

using litehtml::tchar_t;
using Hints = std::vector<std::pair<std::string, std::string>>;

// Shared by the families of rewrites.
std::string lowerTrimmed(const char* s);
std::string trimmed(const char* s);
// A non-negative integer attribute ("3", " 3px"); -1 when absent or not a number.
int legacyInt(const char* s);
std::string px(int v);
litehtml::element::ptr ancestorTagged(const litehtml::element* el, const char* tag, int maxUp);
// The alignment a legacy <center> or align attribute of the nearest aligning ancestor
// gives; empty when that ancestor aligns through CSS or there is none. Browsers stop it at
// tables.
std::string inheritedLegacyAlign(const litehtml::element* el);
Hints hintsFor(const litehtml::element* el);
// Maps the font-size keywords to the pixel sizes browsers use (litehtml's own scale is
// a little off), at the 16 px default.
const char* keywordFontSize(const char* v);
// One layer of a comma-separated background list.
std::vector<std::string> splitLayers(const std::string& v);
void parseBackgroundPosition(const std::string& value, litehtml::css_position& pos);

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
    int select(const litehtml::css_selector& selector, bool apply_pseudo) override;

    void apply_stylesheet(const litehtml::css& sheet) override;

    void set_attr(const tchar_t* name, const tchar_t* val) override;

    void parse_attributes() override;

    void parse_styles(bool is_reparse) override;

    const tchar_t* get_style_property(const tchar_t* name, bool inherited, const tchar_t* def) const override;

    void draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

    int render(int x, int y, int max_width, bool second_pass) override;

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

    // Text clipped to the background (background-clip: text) is drawn with it.
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                       litehtml::draw_flag flag, int zindex) override;

    // Quirks mode: a block's lines take their height from the text and pictures on them;
    // the block's own font (the "strut") counts only for text directly inside it.
    int line_height() const override;

    litehtml::uint_ptr get_font(litehtml::font_metrics* fm = nullptr) override;

    // An inline block's baseline is that of its last line. litehtml measures it from the
    // line's bottom with the wrong sign for whatever reaches below the line's own text (a
    // top-aligned column 100 px tall), and the block then sits that far too low in its
    // own line: a row of top-aligned inline-block columns in an inline-block wrapper came
    // out a column's height taller. Read from where the line's text or baseline-aligned
    // boxes actually stand.
    int get_base_line() override;

    void setMakesEmptyLine(bool empty) override { m_emptyLineBreak = empty; }

    int layerCount() const override { return int(m_layers.size()); }

    const BackgroundSize* backgroundSize() override;

    void selectLayer(int i) override;

private:
    // litehtml numbers list items by a "list_index" attribute it never sets itself: count
    // like browsers, from the list's start (or an item's own value) upwards.
    void numberListItems();

    // litehtml makes the ::before and ::after boxes as elements of its own, which read
    // their style as written: in a zoomed layout their lengths are put at the page's
    // scale here, once, before they are styled.
    void scalePseudoElements();

    // A line height in percent or em is inherited as the length it comes to where it was
    // set (150% of a 14 px cell is 21 px for the 26 px heading inside); litehtml passes
    // the percentage on, and works it out again on each descendant's own font size.
    // Null when there is no parent to inherit from.
    const tchar_t* inheritedLineHeight() const;

    // vertical-align is not inherited, but litehtml looks it up as if it were: a picture in
    // a cell of a middle-aligned row would sit on the middle of the line instead of its
    // baseline, and lose the room below the baseline. Only an explicit "inherit" (the
    // cells of the default style sheet) takes the parent's; followed in a loop.
    const tchar_t* ownVerticalAlign(const tchar_t* def) const;

    // Values litehtml reads differently from browsers, put the way it understands them.
    const tchar_t* adjustedProperty(const tchar_t* name, const tchar_t* v) const;

    // Numeric weights: litehtml knows the keywords only (and reads "600" as thin).
    // Browsers draw 600 and above with the bold face, below with the regular one.
    static const tchar_t* fontWeight(const tchar_t* v);

    // Font-size keywords at the sizes browsers use; "smaller" and "larger" step a fifth
    // down or up from the parent's size (litehtml 0.6 ignores them). A size of zero, which
    // template tools set on column containers so that the white space between columns
    // takes no room, is kept near zero: litehtml would take 0 for "the default size".
    const tchar_t* fontSize(const tchar_t* v) const;

    bool ownProperty(const char* name) const;

    // Pictures are replaced elements: "display: inline" lays them out like inline-block
    // (litehtml would lay out an empty inline box). A picture that cannot be shown takes
    // the room browsers give it: the size the page gave it (a frame, the symbol and the
    // alternative text), else a 16 px symbol and the alternative text in the line like a
    // word, a 16 x 16 symbol without alternative text, or no room at all with alt="", a
    // decoration.
    void pictureBox();

    // A picture that cannot be shown, given a width and height by its attributes but an
    // automatic height by its style (width: 100%; height: auto, as templates write): its
    // height follows its width in the attributes' proportions, as in a browser, instead of
    // collapsing to nothing.
    void brokenPictureRatio();

    // A border without a colour of its own takes the text colour (currentColor); litehtml
    // makes it black.
    void bordersInTextColour();

    // Quirks mode: the default margins of paragraphs, headings and lists vanish where they
    // would collapse into the top of the body or the top or bottom of a table cell.
    void dropQuirkyMargins();

    // Whether this element's top (or bottom) margin collapses through its ancestors into the
    // top of the body or the top or bottom of a table cell.
    bool reachesQuirkyEdge(bool top) const;

    // Quirks mode: a table's percentage height with nothing but automatic heights above
    // it refers to the window (the body fills it), as in full-page layout tables.
    void resolveQuirksPercentHeight();

    // A percentage width refers to the room this element is given. litehtml resolves it
    // by walking up the ancestors and applies each percentage on the way to that same
    // room, so a 100% table in a 48% column came out 48% of the column. Resolved here, for
    // the time of this element's layout, the ancestors' walk stops at its pixels.
    void resolvePercentWidth(int maxWidth);

    // A table's max-width caps its width before anything else is decided; litehtml
    // applies it after placing the table, so width="100%" with max-width and auto
    // margins lands at the left instead of in the middle.
    void capTableWidth(int maxWidth);

    // Browsers share a table's width out among its columns in proportion to their widest
    // content; litehtml gives all spare room to the columns whose content can wrap most.
    // Lay the table out again with the browser's shares as fixed column widths. Only for
    // tables without tables inside: a second layout per nesting level would compound.
    int shareTableWidth(int x, int y, int maxWidth, bool secondPass, int wanted);

    // A cell's width is that of its content: its padding and borders come on top, as in a
    // browser (<td width="180"> with cellpadding="8" makes a column of 196). litehtml takes
    // a fixed column width for the whole cell. For the time of the table's layout, its
    // fixed columns are given the room of their cells' padding and borders as well; the
    // widths they had come back.
    std::vector<litehtml::css_length> widenFixedColumns();
    void restoreColumns(const std::vector<litehtml::css_length>& widths);

    // Whether a table lies anywhere below el (a walk with a stack of its own, not
    // recursion: the page decides how deep the tree goes).
    static bool containsTable(const litehtml::element::ptr& el);

    // A line height with a fraction (line-height: 1.35 at 16 px is 21.6 px) stacks lines at
    // fractional steps in a browser; litehtml works in whole pixels and cuts it to 21, and
    // a page of text creeps up. Move each line down by the fractions it has gathered.
    void spreadFractionalLineHeight();

    // Raised and lowered text (<sup>, <sub>, vertical-align: super or sub) reaching above
    // or below its line makes the line taller in a browser; litehtml draws it over the
    // lines around it. Move the line down by what reaches above it, and the lines after
    // it by that and by what reaches below.
    void makeRoomForRaisedText();

    // Adjoining vertical margins of block siblings collapse into the larger one. litehtml
    // collapses them only when the upper block has no bottom border or padding; close the
    // gap it leaves otherwise by moving the following content up.
    void collapseSiblingMargins();
    void pullUpCollapsedChild(litehtml::element& first);

    // A <br> that ends no text (after another <br>, a block or at the start) leaves an
    // empty line behind, as in browsers; litehtml lays breaks out as empty blocks. Marked
    // on the breaks by their parent, in one pass over its children.
    void markEmptyLineBreaks();

    // Whether an inline element's last content is a <br>, looking into nested inlines
    // (a loop: pages can nest inlines hundreds deep).
    static bool endsWithBreak(litehtml::element::ptr el);

    // <center> and align="center" centre the tables (and sized blocks) inside them, not
    // only their text; tables then start over with left-aligned text.
    void applyLegacyCentering();

    // litehtml sizes a table column from a percentage-wide picture as if the picture
    // filled the whole page; inside table cells, take the picture's own width instead.
    void fitPercentImageInCell();

    // In quirks mode a cell's height includes its padding and borders.
    void quirksCellHeight();

    // A cell's height is the least it takes: content taller than it makes the cell (and
    // its row) taller, as in a browser; litehtml keeps the height given, and the content
    // runs out of the row over what follows (a hero cell of height="120" with 140 px of
    // text in it).
    void growCellToContent();

    bool is_table_cell_tag() const;

    bool quirkyLines() const;

    // background-clip: text, or its prefixed form.
    bool clipsBackgroundToText() const;
    // The brush of that background for the text, drawn at x, y (the gradient as written,
    // or the colour).
    std::optional<QBrush> textFill(int x, int y) const;
    // -webkit-text-fill-color, read into m_setsTextInk and m_textInk.
    void parseTextInk();

    // background-size: a size per layer ("cover", "contain", or one or two lengths).
    void parseBackgroundSize();

    void parseLayers();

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
    bool m_clipToText = false;
    bool m_setsTextInk = false;       // the element gives its text a fill colour (or takes it back: nullopt)
    std::optional<QColor> m_textInk;
    bool m_brokenAutoSize = false; // a picture that cannot be shown, sized like a browser's symbol
    mutable std::string m_fontSize;
    mutable std::vector<std::pair<std::string, const tchar_t*>> m_inherited;
};

// The litehtml classes our elements derive from; each file that defines members of Legacy
// instantiates them for all of these.
#define QB_LEGACY_FOR_EACH_BASE(X) \
    X(litehtml::el_body) X(litehtml::el_td) X(litehtml::el_tr) X(litehtml::el_table) X(litehtml::el_font) \
    X(litehtml::el_image) X(litehtml::el_div) X(litehtml::el_para) X(litehtml::el_anchor) X(litehtml::el_break) \
    X(litehtml::html_tag)

} // namespace qb::render::legacy
