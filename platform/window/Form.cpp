#include "platform/window/Form.h"
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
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

double Form::Left() const { return frameGeometry().x() * twipsPerPixelX(); }
double Form::Top() const { return frameGeometry().y() * twipsPerPixelY(); }
double Form::Width() const { return frameGeometry().width() * twipsPerPixelX(); }
double Form::Height() const { return frameGeometry().height() * twipsPerPixelY(); }

void Form::setLeft(double twips) { move(toPixelsX(twips), frameGeometry().y()); }
void Form::setTop(double twips) { move(frameGeometry().x(), toPixelsY(twips)); }

void Form::Move(double left, double top, double width, double height)
{
    // QWidget::move places the outer frame; resize sizes the client area, so take the
    // frame's thickness off the outer size.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int extraW = frame.width() - client.width();
    const int extraH = frame.height() - client.height();
    const int w = std::max(1, toPixelsX(width) - extraW);
    const int h = std::max(1, toPixelsY(height) - extraH);
    setGeometry(QRect(client.topLeft(), QSize(w, h))); // one operation for the size...
    move(toPixelsX(left), toPixelsY(top));              // ...and the frame's place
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
