#pragma once
// What the page container's source files share: our font handle and the colour
// conversion. Only PageContainer*.cpp include it.
#include <QColor>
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

inline QColor toQColor(const litehtml::web_color& c)
{
    return QColor(c.red, c.green, c.blue, c.alpha);
}

} // namespace qb::render
