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
#include <cstdint>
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

qreal Form::ratio() const
{
    const qreal r = devicePixelRatioF();
    return r > 0 ? r : 1.0;
}

double Form::twipsPerDevicePixelX() const { return twipsPerPixelX() / ratio(); }
double Form::twipsPerDevicePixelY() const { return twipsPerPixelY() / ratio(); }

namespace {

QRect scaled(const QRect& r, qreal by)
{
    if (by == 1.0)
        return r;
    const auto n = [by](int v) { return int(std::nearbyint(v * by)); };
    return QRect(QPoint(n(r.left()), n(r.top())), QPoint(n(r.right() + 1) - 1, n(r.bottom() + 1) - 1));
}

QMargins scaled(const QMargins& m, qreal by)
{
    if (by == 1.0)
        return m;
    const auto n = [by](int v) { return int(std::nearbyint(v * by)); };
    return QMargins(n(m.left()), n(m.top()), n(m.right()), n(m.bottom()));
}

#ifdef QB_HAVE_XCB
xcb_connection_t* xcbConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's place and size in the X server's pixels, relative to its parent, and the
// parent and root.
struct NativeGeometry {
    QRect rect;
    int border = 0;
    xcb_window_t parent = 0, root = 0;
};

std::optional<NativeGeometry> nativeGeometry(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return std::nullopt;
    NativeGeometry n;
    n.rect = QRect(g->x, g->y, g->width, g->height);
    n.border = g->border_width;
    n.root = g->root;
    std::free(g);
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t)
        return std::nullopt;
    n.parent = t->parent;
    std::free(t);
    return n;
}
// The frame as the window manager tells it (_NET_FRAME_EXTENTS): what the user sees as the
// window's frame, where the frame window may be larger (mutter's holds invisible borders).
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t w)
{
    const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return std::nullopt;
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    if (a == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> m;
    if (p && xcb_get_property_value_length(p) == 16) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
        m = QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])); // left, right, top, bottom
    }
    std::free(p);
    return m;
}
#endif

} // namespace

QMargins Form::frameMarginsDevice() const
{
#ifdef QB_HAVE_XCB
    // The toolkit rounds the frame to its own pixels (a one-pixel border reads as none or two
    // at 1.5); the X server has it exactly: as the window manager tells it, or else the root's
    // child that holds the window.
    if (ratio() != 1.0 && windowHandle() && testAttribute(Qt::WA_WState_Created)) {
        if (xcb_connection_t* c = xcbConnection()) {
            const xcb_window_t client = xcb_window_t(winId());
            if (const auto told = frameExtents(c, client))
                return *told;
            const auto own = nativeGeometry(c, client);
            if (own && own->parent != own->root) {
                QRect inner(QPoint(own->border, own->border), own->rect.size()); // in the frame
                xcb_window_t w = own->parent;
                QPoint offset = own->rect.topLeft();
                std::optional<NativeGeometry> g;
                for (int depth = 0; depth < 8 && (g = nativeGeometry(c, w)); ++depth) {
                    if (g->parent == g->root) {
                        inner.translate(offset + QPoint(g->border, g->border));
                        const QRect frame(0, 0, g->rect.width() + 2 * g->border, g->rect.height() + 2 * g->border);
                        return QMargins(inner.left(), inner.top(), frame.right() - inner.right(),
                                        frame.bottom() - inner.bottom());
                    }
                    offset += g->rect.topLeft() + QPoint(g->border, g->border);
                    w = g->parent;
                }
            }
            if (own)
                return QMargins();
        }
    }
#endif
    return scaled(frameMarginsPx(), ratio());
}

QRect Form::outerRectDevice() const
{
    if (m_requested)
        return *m_requested;
    if (const auto live = liveOuterRect())
        return *live;
    return scaled(geometry(), ratio()).marginsAdded(frameMarginsDevice());
}

QRect Form::outerRectPx() const
{
    const QRect device = outerRectDevice();
    return ratio() == 1.0 ? device : scaled(device, 1.0 / ratio());
}

std::optional<QRect> Form::liveOuterRect() const
{
#ifdef QB_HAVE_XCB
    if (!isVisible() || isMinimized() || !windowHandle() || !windowHandle()->isExposed())
        return std::nullopt;
    xcb_connection_t* c = xcbConnection();
    if (!c)
        return std::nullopt;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!roots.data)
        return std::nullopt;
    const auto cookie = xcb_translate_coordinates(c, xcb_window_t(winId()), roots.data->root, 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    // The X server counts device pixels, as the rectangle does.
    const QPoint client(reply->dst_x, reply->dst_y);
    std::free(reply);
    QSize size = this->size();
    if (ratio() != 1.0) {
        const auto own = nativeGeometry(c, xcb_window_t(winId()));
        size = own ? own->rect.size() : scaled(QRect(QPoint(), size), ratio()).size();
    }
    return QRect(client, size).marginsAdded(frameMarginsDevice());
#else
    return std::nullopt;
#endif
}

void Form::placeFrameNatively(const QPoint& device)
{
#ifdef QB_HAVE_XCB
    // The window is placed by its frame (north-west gravity, which the toolkit asks for when
    // it places a frame): the window manager puts the frame's corner where the client asks.
    if (xcb_connection_t* c = xcbConnection()) {
        const std::uint32_t values[] = {std::uint32_t(device.x()), std::uint32_t(device.y())};
        xcb_configure_window(c, xcb_window_t(winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(c);
    }
#else
    (void)device;
#endif
}

double Form::Left() const { return outerRectDevice().x() * twipsPerDevicePixelX(); }
double Form::Top() const { return outerRectDevice().y() * twipsPerDevicePixelY(); }
double Form::Width() const { return outerRectDevice().width() * twipsPerDevicePixelX(); }
double Form::Height() const { return outerRectDevice().height() * twipsPerDevicePixelY(); }

void Form::setOuterRectPx(const QRect& outer) { setOuterRectDevice(scaled(outer, ratio())); }

void Form::setOuterRectDevice(const QRect& outer)
{
    const qreal r = ratio();
    const QRect logical = r == 1.0 ? outer : scaled(outer, 1.0 / r);
    // move() places the frame's top-left corner (the window system puts the frame there even
    // before the window manager has told its size); the client area takes the rest.
    const QSize client = outer.marginsRemoved(frameMarginsDevice()).size();
    resize((r == 1.0 ? client : QSize(int(std::nearbyint(client.width() / r)), int(std::nearbyint(client.height() / r))))
               .expandedTo(QSize(1, 1)));
    // A widget whose native window exists moves its client area by the frame it knows of,
    // none before the first map; the native window itself can be placed by its frame.
    if (QWindow* w = windowHandle())
        w->setFramePosition(logical.topLeft());
    else
        move(logical.topLeft());
#ifdef QB_HAVE_XCB
    // The toolkit's whole pixels reach only some device pixels at a scale other than 1, and
    // it rounds them its own way.
    if (r != 1.0 && windowHandle() && testAttribute(Qt::WA_WState_Created))
        placeFrameNatively(outer.topLeft());
#endif
    m_requested = outer;
    ++m_placements;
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
    const QRect now = outerRectDevice();
    const bool fixedSize = minimumSize() == maximumSize();
    const QPoint missed = now.topLeft() - want.topLeft();
    if ((missed.isNull() && (fixedSize || now.size() == want.size())) || m_retried) {
        // There, or kept elsewhere by the window manager: it stands where it stands. Kept
        // elsewhere twice, the window system places the window as it likes (weston puts the
        // window's inside where its frame was asked for, and moves no window once it shows):
        // what reads back is not worth keeping, or the window would creep at every start.
        if (m_retried && !missed.isNull())
            m_placedByWindowSystem = true;
        // Some window systems frame a window a moment after it shows, moving it: looked at
        // once more a little later.
        if (missed.isNull() && !m_retried && !m_lookedAgain) {
            m_lookedAgain = true;
            QTimer::singleShot(kLookAgainMs, this, [this, want, placement = m_placements] {
                if (placement == m_placements && !m_requested && isVisible()
                    && outerRectDevice().topLeft() != want.topLeft()) {
                    m_requested = want;
                    settlePlacement();
                }
            });
        }
        m_retried = false;
        return;
    }
    // The window manager put the frame elsewhere (or has not got round to it yet): once more.
    setOuterRectDevice(want);
    m_retried = true;
}

void Form::setLeft(double twips)
{
    QRect r = outerRectDevice();
    r.moveLeft(int(std::nearbyint(twips / twipsPerDevicePixelX())));
    setOuterRectDevice(r);
}

void Form::setTop(double twips)
{
    QRect r = outerRectDevice();
    r.moveTop(int(std::nearbyint(twips / twipsPerDevicePixelY())));
    setOuterRectDevice(r);
}

void Form::Move(double left, double top, double width, double height)
{
    const double tx = twipsPerDevicePixelX(), ty = twipsPerDevicePixelY();
    const auto n = [](double v) { return int(std::nearbyint(v)); };
    setOuterRectDevice(QRect(n(left / tx), n(top / ty), n(width / tx), n(height / ty)));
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
bool showsTitleBar(const QRect& outerPx)
{
    // Half a title bar is enough to grab it by.
    constexpr int kGrip = 12;
    return showsAnyPart(QRect(outerPx.left(), outerPx.top() + kGrip, std::max(1, outerPx.width()), 1));
}
bool positionsKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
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
