#include "platform/window/Form.h"
#include "platform/forms/Twips.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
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

namespace {

// Ends a nested event loop once the watched window is hidden (closed) or destroyed.
class ModalLoop : public QEventLoop {
public:
    explicit ModalLoop(QWidget* window) : m_window(window)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, &QEventLoop::quit);
    }
    ~ModalLoop() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_window && e->type() == QEvent::Hide)
            quit();
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

QRect screenArea(const QWidget* w)
{
    QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// Moves the outer frame (pixels) to stand fully within area where it fits.
QPoint keptWithin(QRect outer, const QRect& area)
{
    if (area.isEmpty())
        return outer.topLeft();
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    return outer.topLeft();
}

} // namespace

void Form::ShowModal(QWidget* owner)
{
    if (owner) {
        // Owned: stays above the owner and goes with it; still a window of its own.
        setParent(owner, windowFlags() | Qt::Window);
        QRect outer = outerRectPx();
        const QRect ownerOuter = owner->frameGeometry();
        outer.moveCenter(ownerOuter.center());
        // Centred on a window near the screen's edge it would stand partly off the screen.
        outer.moveTopLeft(keptWithin(outer, screenArea(owner)));
        setOuterRectPx(outer);
    }
    setWindowModality(Qt::ApplicationModal);
    QPointer<Form> self(this);
    ModalLoop loop(this);
    show();
    raise();
    activateWindow();
    if (self && isVisible())
        loop.exec(QEventLoop::DialogExec);
}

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

void SetWindowShape(QWidget* window, const QRegion& region)
{
    if (!window)
        return;
    // An empty mask means "no mask" to the widget; a one-pixel region outside the window
    // shows nothing of it instead.
    window->setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void ShowAndPaint(QWidget* window)
{
    if (!window)
        return;
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (window->windowHandle() && !window->windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    window->repaint();
}

void CentreOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QRect area = screenArea(window);
    QRect outer = window->frameGeometry();
    outer.moveCenter(area.center());
    window->move(window->pos() + (outer.topLeft() - window->frameGeometry().topLeft()));
}

} // namespace qb
