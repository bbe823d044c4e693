#include "platform/window/Form.h"
#include "platform/forms/Twips.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#ifdef QB_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>
#endif

namespace qb {

// Starts the check of a placement once the native window appears on screen: by then the
// window manager has put its frame around it.
class Form::FrameWatch : public QObject {
public:
    explicit FrameWatch(Form* form) : QObject(form), m_form(form) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        QWindow* w = m_form->windowHandle();
        if (e->type() == QEvent::Expose && w && w->isExposed() && m_form->m_requested
            && !m_form->m_settleTimer.isActive())
            m_form->m_settleTimer.start();
        return false;
    }

private:
    Form* m_form;
};

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(name);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { settlePlacement(); });
}

bool Form::event(QEvent* e)
{
    // Hidden, the window waits for its next appearance before its place is checked.
    if (e->type() == QEvent::Hide)
        m_settleTimer.stop();
    else if (e->type() == QEvent::Show)
        watchFrame();
    return QWidget::event(e);
}

double Form::twipsPerPixelX() const { return twips::perPixelX(this); }
double Form::twipsPerPixelY() const { return twips::perPixelY(this); }
int Form::toPixelsX(double t) const { return twips::toPixelsX(this, t); }
int Form::toPixelsY(double t) const { return twips::toPixelsY(this, t); }

QMargins Form::frameMarginsPx() const
{
    // Known once the window manager has framed the window. The native window is not created
    // here: a window placed before it exists is placed by its frame, which is what we want.
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void Form::watchFrame()
{
    if (m_frameWatch || !windowHandle())
        return;
    m_frameWatch = new FrameWatch(this);
    windowHandle()->installEventFilter(m_frameWatch);
}

QRect Form::outerRectPx() const
{
    if (m_requested)
        return *m_requested;
    if (const auto live = liveOuterRect())
        return *live;
    return geometry().marginsAdded(frameMarginsPx());
}

std::optional<QRect> Form::liveOuterRect() const
{
#ifdef QB_HAVE_XCB
    if (!isVisible() || isMinimized() || !windowHandle() || !windowHandle()->isExposed())
        return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!roots.data)
        return std::nullopt;
    const auto cookie = xcb_translate_coordinates(c, xcb_window_t(winId()), roots.data->root, 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    // The X server counts device pixels; the toolkit's pixels may be scaled.
    const qreal ratio = devicePixelRatioF();
    const QPoint client(int(std::lround(reply->dst_x / ratio)), int(std::lround(reply->dst_y / ratio)));
    std::free(reply);
    const QMargins frame = frameMarginsPx();
    return QRect(client, size()).marginsAdded(frame);
#else
    return std::nullopt;
#endif
}

double Form::Left() const { return outerRectPx().x() * twipsPerPixelX(); }
double Form::Top() const { return outerRectPx().y() * twipsPerPixelY(); }
double Form::Width() const { return outerRectPx().width() * twipsPerPixelX(); }
double Form::Height() const { return outerRectPx().height() * twipsPerPixelY(); }

void Form::setOuterRectPx(const QRect& outer)
{
    // move() places the frame's top-left corner (the window system puts the frame there even
    // before the window manager has told its size); the client area takes the rest.
    resize(outer.marginsRemoved(frameMarginsPx()).size().expandedTo(QSize(1, 1)));
    // A widget whose native window exists moves its client area by the frame it knows of,
    // none before the first map; the native window itself can be placed by its frame.
    if (QWindow* w = windowHandle())
        w->setFramePosition(outer.topLeft());
    else
        move(outer.topLeft());
    m_requested = outer;
    m_retried = false;
    watchFrame(); // or when the native window comes into being, at the first show
    if (isVisible() && windowHandle() && windowHandle()->isExposed())
        m_settleTimer.start();
}

void Form::settlePlacement()
{
    if (!m_requested)
        return;
    const QRect want = *m_requested;
    m_requested.reset();
    const QRect now = outerRectPx();
    const bool fixedSize = minimumSize() == maximumSize();
    if ((now.topLeft() == want.topLeft() && (fixedSize || now.size() == want.size())) || m_retried) {
        m_retried = false; // there, or kept elsewhere by the window manager: it stands where it stands
        return;
    }
    // The window manager put the frame elsewhere (or has not got round to it yet): once more.
    setOuterRectPx(want);
    m_retried = true;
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
        // Until the window manager has framed this window its frame is not known; the
        // owner's, framed by the same manager, stands in for it, so that the whole frame,
        // title bar and all, is what stands centred on the owner's frame.
        const QMargins known = frameMarginsPx();
        QMargins frame = known;
        if (frame.isNull() && owner->window()->windowHandle())
            frame = owner->window()->windowHandle()->frameMargins();
        QRect outer(QPoint(), size().grownBy(frame));
        outer.moveCenter(owner->window()->frameGeometry().center());
        // Centred on a window near the screen's edge it would stand partly off the screen.
        outer.moveTopLeft(keptWithin(outer, screenArea(owner)));
        // Placed by the frame's top-left corner; a frame not known yet is left out of the size.
        setOuterRectPx(known.isNull() ? QRect(outer.topLeft(), size()) : outer);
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
bool showsAnyPart(const QRect& rectPx)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) { return s->geometry().intersects(rectPx); });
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
