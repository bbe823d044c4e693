#include "platform/window/Form.h"
#include "platform/forms/Twips.h"
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace qb {

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(name);
}

double Form::twipsPerPixelX() const { return twips::perPixelX(this); }
double Form::twipsPerPixelY() const { return twips::perPixelY(this); }
int Form::toPixelsX(double t) const { return twips::toPixelsX(this, t); }
int Form::toPixelsY(double t) const { return twips::toPixelsY(this, t); }

QMargins Form::frameMarginsPx() const
{
    // The platform knows the frame once the native window exists; make it exist so that a
    // window not yet shown already has its outer size.
    if (!windowHandle())
        const_cast<Form*>(this)->create();
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

QRect Form::outerRectPx() const { return geometry().marginsAdded(frameMarginsPx()); }

double Form::Left() const { return outerRectPx().x() * twipsPerPixelX(); }
double Form::Top() const { return outerRectPx().y() * twipsPerPixelY(); }
double Form::Width() const { return outerRectPx().width() * twipsPerPixelX(); }
double Form::Height() const { return outerRectPx().height() * twipsPerPixelY(); }

void Form::setOuterRectPx(const QRect& outer)
{
    // setGeometry places the client area; the frame goes around it.
    const QRect client = outer.marginsRemoved(frameMarginsPx());
    setGeometry(QRect(client.topLeft(), client.size().expandedTo(QSize(1, 1))));
}

void Form::setLeft(double twips)
{
    QRect r = outerRectPx();
    r.moveLeft(toPixelsX(twips));
    setOuterRectPx(r);
}

void Form::setTop(double twips)
{
    QRect r = outerRectPx();
    r.moveTop(toPixelsY(twips));
    setOuterRectPx(r);
}

void Form::Move(double left, double top, double width, double height)
{
    setOuterRectPx(QRect(toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height)));
}

double Form::ScaleWidth() const { return width() * twipsPerPixelX(); }
double Form::ScaleHeight() const { return height() * twipsPerPixelY(); }

void Form::setClientSizeTwips(double width, double height) { resize(toPixelsX(width), toPixelsY(height)); }

namespace Screen {
double twipsPerPixelX() { return twips::perPixelX(nullptr); }
double twipsPerPixelY() { return twips::perPixelY(nullptr); }
double widthTwips()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() * twipsPerPixelX() : 0.0;
}
double heightTwips()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() * twipsPerPixelY() : 0.0;
}
} // namespace Screen

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void SetTopmost(QWidget* window)
{
    if (!window)
        return;
    const bool visible = window->isVisible();
    const QPoint pos = window->pos();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true); // hides the window on some platforms
    window->move(pos);
    if (visible)
        window->show();
    window->raise();
}

} // namespace qb
