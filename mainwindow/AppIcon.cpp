/*
 * Draws in units of size/16: at 32 pixels each unit is two pixels.
 */
#include "mainwindow/AppIcon.h"

namespace qb {

void paintAppIcon(QPainter& p, int size)
{
    // The save and restore leave the painter's pen, brush and hints as they were.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 16.0;
    p.setPen(QPen(QColor(0x5a, 0x3c, 0x8c), s));
    p.setBrush(QColor(0xfa, 0xf6, 0xe8));
    p.drawRect(QRectF(2.5 * s, 1.5 * s, 10 * s, 13 * s));
    p.fillRect(QRectF(3 * s, 2 * s, 2 * s, 12 * s), QColor(0xaa, 0xaa, 0xcc));
    p.setPen(QPen(QColor(0x28, 0x28, 0x78), 1.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5 * s, 11.5 * s), QPointF(13.5 * s, 3.5 * s));
    p.restore();
}

} // namespace qb
