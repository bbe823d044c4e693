#pragma once
// At how many device pixels per CSS pixel a page is drawn so that its lines fall where a
// browser puts them. Both our engines (WebKit in the refiner, litehtml in the instant
// renderer) give every line box a whole number of pixels of height: a line height of 1.35
// at 16 px is 21 px there, where the browser the user knows keeps 21.6, and
// after twenty lines the text stands 12 px higher than it should. Drawn at a scale of two,
// 21.6 becomes 43 of 43.2, a tenth of a pixel per line. But four times the pixels take four
// times as long, and the lines with a line height of `normal` move by their own rounding,
// so a page is drawn larger only when its line heights come to a fraction of a pixel, and
// only at whole scales, which leave tiled pictures as sharp as the browser draws them
// (at 1.25 the paper of a stationery page came out blurred and scored lower than at 2).
//
// The line heights are read from the page's own text, its style sheets and style
// attributes, each rule's declarations taken together so that `font-size: 15px;
// line-height: 1.4` is known to make 21 px; a relative line height whose rule sets no font
// size is taken at the body's size, or the browser's 16 px. The scale chosen is the
// smallest of 1, 2 and 3 whose largest error per line is a tenth of a pixel or less, or
// else the one with the smallest error.
#include <QByteArray>

namespace qb {

int finerLinesScale(const QByteArray& html);

} // namespace qb
