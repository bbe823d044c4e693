/*
 * Keeps each control's twips rectangle in a dynamic property and derives its pixel geometry from
 * it by rounding. The rounding uses the logical dpi of the control's screen, else the primary
 * screen's, else 96. Reads fall back to converted pixels for a control never placed; every setter
 * reads, edits and rewrites the whole rectangle.
 */
#include "platform/forms/Twips.h"
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace qb::twips {

namespace {

constexpr const char* kProperty = "qbTwipsGeometry";

QScreen* screenOf(const QWidget* w)
{
    QScreen* s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// 1440 twips to the inch: 96 dpi gives 15 twips per pixel, and 120 dpi gives 12.
double fromDpi(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

void apply(QWidget* c, const QRectF& r)
{
    c->setProperty(kProperty, r);
    // The property keeps the twips as given; only the pixel size is clamped at zero.
    c->setGeometry(toPixelsX(c, r.x()), toPixelsY(c, r.y()), std::max(0, toPixelsX(c, r.width())),
                   std::max(0, toPixelsY(c, r.height())));
}

} // namespace

double perPixelX(const QWidget* w)
{
    QScreen* s = screenOf(w);
    return fromDpi(s ? s->logicalDotsPerInchX() : 96.0);
}

double perPixelY(const QWidget* w)
{
    QScreen* s = screenOf(w);
    return fromDpi(s ? s->logicalDotsPerInchY() : 96.0);
}

// At 15 twips per pixel, 300 twips gives 20 pixels, where three moves of 100 twips rounded one by
// one would give 21.
int toPixelsX(const QWidget* w, double t) { return int(std::nearbyint(t / perPixelX(w))); }
int toPixelsY(const QWidget* w, double t) { return int(std::nearbyint(t / perPixelY(w))); }

QRectF geometry(const QWidget* c)
{
    const QVariant v = c->property(kProperty);
    if (v.isValid())
        return v.toRectF();
    const QRect g = c->geometry();
    const double tx = perPixelX(c), ty = perPixelY(c);
    // At 96 dpi, pixels (10, 20, 30, 40) read as (150, 300, 450, 600) twips.
    return QRectF(g.x() * tx, g.y() * ty, g.width() * tx, g.height() * ty);
}

void setGeometry(QWidget* c, const QRectF& r) { apply(c, r); }

double left(const QWidget* c) { return geometry(c).x(); }
double top(const QWidget* c) { return geometry(c).y(); }
double width(const QWidget* c) { return geometry(c).width(); }
double height(const QWidget* c) { return geometry(c).height(); }

namespace {
// Changes one part of a control's twips rectangle and places it anew.
template <typename Change>
void edit(QWidget* c, Change change)
{
    QRectF r = geometry(c);
    change(r);
    apply(c, r);
}
} // namespace

void setLeft(QWidget* c, double v) { edit(c, [v](QRectF& r) { r.moveLeft(v); }); }
void setTop(QWidget* c, double v) { edit(c, [v](QRectF& r) { r.moveTop(v); }); }
void setWidth(QWidget* c, double v) { edit(c, [v](QRectF& r) { r.setWidth(v); }); }
void setHeight(QWidget* c, double v) { edit(c, [v](QRectF& r) { r.setHeight(v); }); }
void move(QWidget* c, double l, double t) { edit(c, [l, t](QRectF& r) { r.moveTo(l, t); }); }

} // namespace qb::twips
