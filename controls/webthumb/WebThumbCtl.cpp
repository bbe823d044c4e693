/*
 * Shows a rendered miniature of a page that ThumbnailService produces on request. setProperty1
 * resolves the path to a host file and subscribes with the widget's size in device pixels and a
 * priority. The service answers through the callback, or at once with a picture it already has,
 * and setPicture stores it and repaints. A non-zero m_ticket marks a live subscription: showing,
 * hiding and moving only update its priority, a resize to another pixel size subscribes anew, and
 * destruction or a new path withdraws it.
 */
#include "controls/webthumb/WebThumbCtl.h"
#include "miniatures/service/ThumbnailService.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace qb {

namespace {

const QColor kPlaceholder(0xf2, 0xf2, 0xf2);
const QColor kPlaceholderEdge(0xd8, 0xd8, 0xd8);
// Added to a hidden control's priority; distances are clamped below it, so any hidden control
// ranks above every shown one. It is 16777216.
constexpr int kHiddenPenalty = 1 << 24;

// Rounds to the nearest pixel: 2400 twips at 120 dpi is 2400 * 120 / 1440 = 200, and 3200 twips
// gives 266.67, so 267.
int twipsToPixels(int twips, int dpi) { return int(std::nearbyint(double(twips) * dpi / 1440.0)); }

} // namespace

WebThumbCtl::WebThumbCtl(ThumbnailService* service, QWidget* parent) : QWidget(parent), m_service(service)
{
    // paintEvent covers every pixel with either the placeholder or the picture, so Qt can skip
    // clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(defaultSize(this));
}

WebThumbCtl::~WebThumbCtl() { unsubscribe(); }

ThumbnailService* WebThumbCtl::service() const { return m_service.data(); }

QString WebThumbCtl::failure() const { return ThumbnailService::failureOf(m_picture); }

QSize WebThumbCtl::defaultSize(const QWidget* context)
{
    // 96 dpi when there is neither a widget nor a primary screen.
    int dpiX = 96, dpiY = 96;
    if (context) {
        dpiX = context->logicalDpiX();
        dpiY = context->logicalDpiY();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpiX = int(std::nearbyint(screen->logicalDotsPerInchX()));
        dpiY = int(std::nearbyint(screen->logicalDotsPerInchY()));
    }
    return {twipsToPixels(2400, dpiX), twipsToPixels(3200, dpiY)};
}

WebThumbCtl* WebThumbCtl::createFrom(const WebThumbCtl& tmpl, QWidget* parent)
{
    auto* w = new WebThumbCtl(tmpl.m_service, parent ? parent : tmpl.parentWidget());
    w->setGeometry(tmpl.geometry());
    w->setToolTip(tmpl.toolTip());
    w->setDragSource(tmpl.isDragSource());
    // Hidden until its owner shows it; with no path it subscribes to nothing.
    w->hide();
    return w;
}

void WebThumbCtl::setProperty1(const QString& path)
{
    // Setting the same path again does nothing while a request is live or a picture is shown; if
    // the earlier attempt left neither (no host file, empty size), it is tried again.
    if (path == m_path && (m_ticket || hasPicture()))
        return;
    unsubscribe();
    m_path = path;
    m_host.clear();
    m_picture = QImage();
    update();
    // An empty path is no page (it would resolve to the working folder).
    if (m_service && !path.isEmpty()) {
        if (const auto host = m_service->resolve(path))
            m_host = *host;
    }
    subscribe();
}

QSize WebThumbCtl::pictureSize() const
{
    const qreal dpr = devicePixelRatioF();
    // Rounded up to whole device pixels: 160 x 213 at a ratio of 1.25 asks for 200 x 267.
    return {int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))};
}

void WebThumbCtl::subscribe()
{
    // Nothing is asked without a service, a host file and a non-empty size; m_ticket then stays 0.
    if (!m_service || m_host.isEmpty() || size().isEmpty())
        return;
    // Kept so that resizeEvent and updatePriority can tell when the size or priority changes.
    m_requested = pictureSize();
    m_priority = renderPriority();
    const auto sub = m_service->subscribe(m_host, m_requested, m_priority, this,
                                          [this](const QImage& image) { setPicture(image); });
    m_ticket = sub.ticket;
    // A picture handed back with the subscription is shown at once, without waiting for the
    // callback.
    if (!sub.immediate.isNull())
        setPicture(sub.immediate);
}

void WebThumbCtl::unsubscribe()
{
    if (m_ticket && m_service)
        m_service->unsubscribe(m_ticket);
    // Cleared even when the service is gone, so the control counts as not subscribed.
    m_ticket = 0;
}

void WebThumbCtl::setPicture(const QImage& image)
{
    m_picture = image;
    update();
    emit pictureReady();
}

int WebThumbCtl::renderPriority() const
{
    // isHidden is this control's own flag, so a shown control inside a hidden parent gets no
    // penalty.
    int priority = isHidden() ? kHiddenPenalty : 0;
    const QWidget* parent = parentWidget();
    if (!parent)
        return priority;
    // The part of the parent that its ancestors let through, in the parent's coordinates:
    // a grid inside a scrolled container is only visible through the container.
    QRect view = parent->rect();
    // Walks up to the top-level window, cutting the view to each ancestor's rectangle mapped into
    // the parent's coordinates.
    for (const QWidget* a = parent; !a->isWindow() && a->parentWidget(); a = a->parentWidget()) {
        const QWidget* up = a->parentWidget();
        view &= QRect(parent->mapFrom(up, QPoint(0, 0)), up->size());
    }
    if (view.isEmpty())
        view = parent->rect();
    const QRect g = geometry();
    // Gap outside the view along each axis, 0 where they overlap. With a view of 0..399 x 0..299
    // and the control at x 450..609, y 100..312, dx = 450 - 399 = 51 and dy = 0, so the priority
    // is 51.
    const int dx = g.right() < view.left() ? view.left() - g.right() : g.left() > view.right() ? g.left() - view.right() : 0;
    const int dy = g.bottom() < view.top() ? view.top() - g.bottom() : g.top() > view.bottom() ? g.top() - view.bottom() : 0;
    return priority + std::min(dx + dy, kHiddenPenalty - 1);
}

void WebThumbCtl::updatePriority()
{
    if (!m_ticket || !m_service)
        return;
    // The service hears only of a value that changed.
    const int p = renderPriority();
    if (p == m_priority)
        return;
    m_priority = p;
    m_service->setPriority(m_ticket, p);
}

void WebThumbCtl::setVisible(bool visible)
{
    // Base first, so renderPriority sees the new hidden state.
    QWidget::setVisible(visible);
    updatePriority();
}

void WebThumbCtl::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    updatePriority();
}

void WebThumbCtl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_ticket && pictureSize() != m_requested) {
        // Keep showing the old picture, scaled, until the one of the new size arrives.
        unsubscribe();
        subscribe();
    } else {
        updatePriority();
    }
}

void WebThumbCtl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull()) {
        p.fillRect(rect(), kPlaceholder);
        p.setPen(kPlaceholderEdge);
        // Pulled in by one pixel at the right and bottom so the one-pixel edge lies inside the
        // widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the whole widget without keeping the aspect ratio; at the size it was requested
    // for, one picture pixel falls on one device pixel.
    p.drawImage(QRectF(rect()), m_picture, QRectF(m_picture.rect()));
}

} // namespace qb
