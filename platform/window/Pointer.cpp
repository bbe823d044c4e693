/*
 * Thin wrappers over the toolkit that report the pointer in screen or widget pixels.
 */
#include "platform/window/Pointer.h"
#include <QCursor>
#include <QWidget>

namespace qb::pointer {

QPoint GetCursorPos() { return QCursor::pos(); }

// A null widget gives the screen point back unchanged.
QPoint ScreenToClient(const QWidget* widget, QPoint screen) { return widget ? widget->mapFromGlobal(screen) : screen; }

} // namespace qb::pointer
