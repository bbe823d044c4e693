/*
 * Holds two default style sheets as raw string literals: the master sheet given to every page, and
 * a short sheet of table rules for quirks-mode pages. Both functions return a pointer to a string
 * literal, which has static storage, so callers may keep the pointer for as long as they like.
 */
#include "miniatures/instant/MasterStyleSheet.h"

namespace qb::render {

// The CSS delimiter of the raw string lets the sheet hold quotes, backslashes and parentheses
// without escapes. The text itself must never contain the closing sequence of parenthesis, CSS and
// quote.
const char* masterStyleSheet()
{
    // frame, frameset and noframes appear in both the block and the none lists with equal
    // specificity, and the later none rule wins by source order. iframe, object, embed, audio,
    // video and canvas are hidden outright. marquee stays a block but is invisible, so it keeps
    // its space while drawing nothing.
    return R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, listing, xmp,
plaintext, article, aside, footer, header, hgroup, main, nav, section, figure,
figcaption, details, summary, legend, optgroup {
    display: block;
}
head, script, style, title, meta, link, base, basefont, param, template, datalist,
area, map, noembed, noframes, input[type=hidden], [hidden], iframe, object, embed,
audio, video, canvas, applet, bgsound, frameset, frame {
    display: none;
}
li { display: list-item; }
br { display: block; }
html { color: black; }
body { margin: 8px; }

table {
    display: table;
    border-collapse: separate;
    border-spacing: 2px;
    border-color: gray;
}
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
col { display: table-column; }
colgroup { display: table-column-group; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }

h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
p, dl, multicol { margin: 1em 0; }
blockquote, figure { margin: 1em 40px; }
ul, ol, dir, menu { margin: 1em 0; padding-left: 40px; }
ul, dir, menu { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul, ul dir, ul menu { list-style-type: circle; }
ul ul ul, ol ul ul, ul ol ul, ol ol ul { list-style-type: square; }
ul ul, ol ol, ul ol, ol ul { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 40px; }
form { margin: 0 0 1em 0; }
fieldset { margin: 0 2px; padding: 0.35em 0.75em 0.625em; border: 2px groove #c0c0c0; }

b, strong { font-weight: bold; }
i, cite, em, var, address, dfn { font-style: italic; }
pre, xmp, plaintext, listing { white-space: pre; margin: 1em 0; }
pre, xmp, plaintext, listing, tt, code, kbd, samp { font-family: monospace; }
big { font-size: larger; }
small, sub, sup { font-size: smaller; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
nobr { white-space: nowrap; }
center { text-align: center; }
a:link, a:visited { color: #0000ee; text-decoration: underline; cursor: pointer; }
mark { background-color: yellow; color: black; }
abbr[title], acronym[title] { text-decoration: underline; }

hr {
    margin: 0.5em auto;
    border-style: inset;
    border-width: 1px;
    border-color: gray;
    color: gray;
}

marquee { display: block; overflow: hidden; visibility: hidden; }
img { display: inline-block; }
button, select, textarea, input {
    display: inline-block;
    font-family: Arial, sans-serif;
    font-size: 13.333px;
    border: 2px inset #767676;
    background-color: white;
    color: black;
    padding: 1px 2px;
}
button { border-style: outset; background-color: #efefef; padding: 1px 6px; }
)CSS";
}

// Quirks mode: tables do not inherit the text properties of their surroundings. (That
// default margins vanish at the top of the body and of table cells is done in code.)
const char* quirksStyleSheet()
{
    // Each declaration sets a property's initial value, so the text inside a quirks-mode table
    // starts from medium, normal weight and style, and left alignment, whatever surrounds the
    // table.
    return R"CSS(
table {
    font-size: medium;
    font-weight: normal;
    font-style: normal;
    line-height: normal;
    white-space: normal;
    text-align: left;
}
)CSS";
}

} // namespace qb::render
