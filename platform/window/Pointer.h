#pragma once
// The mouse pointer's position, as the window services give it: on the screen, and in a
// widget's own pixels.
#include <QPoint>

class QWidget;

namespace qb::pointer {

// The pointer's position in screen pixels.
QPoint GetCursorPos();
// A screen point in `widget`'s client pixels.
QPoint ScreenToClient(const QWidget* widget, QPoint screen);

} // namespace qb::pointer
