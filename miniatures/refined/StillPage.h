#pragma once
// A page stays the page that was asked for. Without scripts, the one way a page moves on
// by itself is a refresh in a <meta http-equiv="refresh"> tag; the browser the references
// come from shows the page when it has loaded, before the refresh, and a refresh that came
// due while the helper draws the next page would put another page in its place. So such
// tags are renamed (http-equiv becomes data-equiv, of the same length) before the engine
// sees the page; nothing else changes.
#include <QByteArray>

namespace qb {

QByteArray withoutRefresh(const QByteArray& html);

} // namespace qb
