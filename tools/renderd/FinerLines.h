#pragma once
// Whether a page has to be drawn at a finer scale for its lines to fall where a browser
// puts them. WebKit gives every line box a whole number of pixels of height: a line
// height of 1.35 at 16 px is 21 px there, where the browser the user knows keeps 21.6, and
// after twenty lines the text stands 12 px higher than it should. Drawn at twice the size
// the error per line is a quarter of that (43 px for 43.2, half a CSS pixel at most), but
// drawing four times the pixels costs four times the time, and pictures and hinted text
// come out a little softer. So only pages that ask for a line height that is not a whole
// number of pixels are drawn at twice the size.
//
// Read from the page's own text, its style sheets and style attributes: each rule's
// declarations are taken together, so that `font-size: 15px; line-height: 1.4` is known to
// make 21 px. A relative line height whose font size is set elsewhere is taken to be
// fractional unless its factor is a whole number.
#include <QByteArray>

namespace qb {

bool needsFinerLines(const QByteArray& html);

} // namespace qb
