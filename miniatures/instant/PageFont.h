#pragma once
// What the page container's source files share: our font handle and the colour
// conversion. Only PageContainer*.cpp include it.
#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QFont>
#include <QByteArray>
#include <litehtml.h>

namespace qb::render {


struct PageFont {
    QFont font;
    int ascent = 0;
    int descent = 0;
    QByteArray key; // what makes two fonts measure alike
};

// The largest glyphs, in device pixels, that Qt's text engine draws from its cache.
inline constexpr qreal kLargestCachedGlyph = 64;

// A run of text at baseline in ink: glyphs above kLargestCachedGlyph are filled as outlines.
void drawTextRun(QPainter& p, const QPointF& baseline, const QFont& font, const QString& text, const QBrush& ink);

inline QColor toQColor(const litehtml::web_color& c)
{
    return QColor(c.red, c.green, c.blue, c.alpha);
}

} // namespace qb::render
