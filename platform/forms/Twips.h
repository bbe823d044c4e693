#pragma once
// Controls are placed in twips inside their form's client area. The twips rectangle is the
// control's own state; the pixel geometry follows it, rounded. Keeping twips lets moves by
// fractions of a pixel (100 twips is 6.67 pixels at 96 dpi) add up exactly and read back
// as they were set.
#include <QRectF>

class QWidget;

namespace qb::twips {

double perPixelX(const QWidget* w);
double perPixelY(const QWidget* w);

// The control's rectangle in twips; for a control never placed in twips, its pixel
// geometry converted.
QRectF geometry(const QWidget* control);
void setGeometry(QWidget* control, const QRectF& rect);

double left(const QWidget* c);
double top(const QWidget* c);
double width(const QWidget* c);
double height(const QWidget* c);
void setLeft(QWidget* c, double v);
void setTop(QWidget* c, double v);
void setWidth(QWidget* c, double v);
void setHeight(QWidget* c, double v);
void move(QWidget* c, double left, double top);

// Twips to whole pixels (nearest, halves to even) and back.
int toPixelsX(const QWidget* w, double twips);
int toPixelsY(const QWidget* w, double twips);

} // namespace qb::twips
