#pragma once
// Picks the installed font family for a CSS font-family list the way a browser on
// Linux does: each name in turn, accepting an installed family of that name or its
// metric-compatible stand-in (Arial -> Liberation Sans ...), never an unrelated
// look-alike; the generic names map to the browser's defaults; when nothing matches,
// the default serif face. Thread-safe; results are cached.
#include <QString>

namespace qb::render {

struct ResolvedFamily {
    QString family;
    bool genericMonospaceOnly = false; // the list named only "monospace": browsers shrink it
};

ResolvedFamily resolveFontFamily(const QString& cssFamilyList);

// The family used when no name of a list is installed (the browser's default face).
QString defaultSerifFamily();

} // namespace qb::render
