#include "platform/window/Form.h"
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace qb {

namespace {
QScreen* primaryScreen() { return QGuiApplication::primaryScreen(); }
double tppFromDpi(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }
} // namespace

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(name);
}

double Form::twipsPerPixelX() const
{
    QScreen* s = screen() ? screen() : primaryScreen();
    return tppFromDpi(s ? s->logicalDotsPerInchX() : 96.0);
}

double Form::twipsPerPixelY() const
{
    QScreen* s = screen() ? screen() : primaryScreen();
    return tppFromDpi(s ? s->logicalDotsPerInchY() : 96.0);
}

int Form::toPixelsX(double twips) const { return int(std::nearbyint(twips / twipsPerPixelX())); }
int Form::toPixelsY(double twips) const { return int(std::nearbyint(twips / twipsPerPixelY())); }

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
double twipsPerPixelX() { QScreen* s = primaryScreen(); return tppFromDpi(s ? s->logicalDotsPerInchX() : 96.0); }
double twipsPerPixelY() { QScreen* s = primaryScreen(); return tppFromDpi(s ? s->logicalDotsPerInchY() : 96.0); }
double widthTwips() { QScreen* s = primaryScreen(); return s ? s->geometry().width() * twipsPerPixelX() : 0.0; }
double heightTwips() { QScreen* s = primaryScreen(); return s ? s->geometry().height() * twipsPerPixelY() : 0.0; }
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
