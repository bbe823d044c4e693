/*
 * Keeps the service and the path for the control, and paints its whole area in flat light grey.
 */
#include "platform/thumbnail/WebThumbCtl.h"
#include "platform/thumbnail/ThumbnailService.h"
#include <QPainter>

namespace qb {

WebThumbCtl::WebThumbCtl(ThumbnailService* service, QWidget* parent) : QWidget(parent), m_service(service) {}
WebThumbCtl::~WebThumbCtl() = default;

WebThumbCtl* WebThumbCtl::createFrom(const WebThumbCtl& tmpl, QWidget* parent)
{
    // With no parent given, the copy joins the template's parent; it starts hidden.
    auto* w = new WebThumbCtl(tmpl.m_service, parent ? parent : tmpl.parentWidget());
    w->setGeometry(tmpl.geometry());
    w->setDragSource(tmpl.isDragSource());
    w->hide();
    return w;
}

void WebThumbCtl::setProperty1(const QString& path) { m_path = path; update(); }

void WebThumbCtl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xf4, 0xf4, 0xf4));
}

} // namespace qb
