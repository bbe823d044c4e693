/*
 * Converts between FontDescription and QFont. The first time a QFont is built, it registers free
 * sans faces as substitutes for the classic Windows ones. Each font it makes has antialiasing off
 * and asks for full hinting.
 */
#include "platform/gdi/Font.h"
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qb::gdi {

namespace {

void registerSubstitutes()
{
    // The static's initialiser runs once, so the substitutions are registered only on the first
    // call.
    static const bool done = [] {
        const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                               QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
        for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma"})
            QFont::insertSubstitutions(QString::fromLatin1(face), sans);
        return true;
    }();
    (void)done;
}

} // namespace

QFont FontDescription::toQFont() const
{
    registerSubstitutes();
    QFont f(name);
    f.setPointSizeF(size > 0 ? size : 8.25);
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikethrough);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

FontDescription FontDescription::fromQFont(const QFont& font)
{
    FontDescription s;
    s.name = font.family();
    // pointSizeF is -1 for a font sized in pixels; that case, like any other non-positive size,
    // becomes 8.25.
    s.size = font.pointSizeF() > 0 ? font.pointSizeF() : 8.25;
    s.weight = int(font.weight());
    s.italic = font.italic();
    s.underline = font.underline();
    s.strikethrough = font.strikeOut();
    s.charset = 0;
    return s;
}

} // namespace qb::gdi
