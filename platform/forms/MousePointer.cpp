#include "platform/forms/MousePointer.h"
#include <QCursor>
#include <QGuiApplication>

namespace qb::MousePointer {

Kind current()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor ? Hourglass : Default;
}

// Setting the same pointer twice is one setting: the override is pushed once and taken off once.
void set(Kind kind)
{
    if (kind == current())
        return;
    if (kind == Hourglass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace qb::MousePointer
