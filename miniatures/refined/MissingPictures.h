#pragma once
// Pictures that cannot load, drawn as a browser without network draws them. Remote
// pictures never load here (nothing leaves the machine), and neither do local ones that
// are missing; WebKit then draws a framed box of the picture's size with its alternative
// text, where the browser the user knows draws, for a picture with alternative text, a
// 16 x 16 broken-picture symbol followed by that text at the text's size; for one without
// the attribute the symbol alone; for alt="" nothing, or, when it has a size, a framed box
// of that size with the symbol in its corner; and for a block of a given size (a picture
// styled display: block) that box without frame or text.
//
// So before the page is loaded, each <img> whose address is remote or names a file that is
// not there has its address replaced with a picture of our own that looks like that, and
// its alternative text moved beside it. Nothing else of the page changes; no address is
// ever fetched.
#include <QByteArray>
#include <QString>
#include <functional>

namespace qb {

// Whether the page may read the local file at a path (LocalFiles.h); empty: any file.
using MayRead = std::function<bool(const QString&)>;

// `html`: the page's bytes; `folder`: the page's folder, against which relative addresses
// resolve; a picture `mayRead` refuses is missing too. Returns the bytes to load.
QByteArray markMissingPictures(const QByteArray& html, const QString& folder, const MayRead& mayRead = {});

} // namespace qb
