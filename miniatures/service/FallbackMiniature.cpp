/*
 * Draws a plain miniature on white: a light grey one-pixel frame, the file name centred at the
 * top, and below it, smaller and greyer, the reason when one is given.
 */
#include "miniatures/service/FallbackMiniature.h"
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <algorithm>

namespace qb {

QImage fallbackMiniature(const QString& hostPath, const QString& reason, QSize size)
{
    // An empty size means the default 160 x 213.
    if (size.isEmpty())
        size = QSize(160, 213);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QColor(0xc8, 0xc8, 0xc8));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    // Margin and font sizes scale with the width: at 160 pixels the margin is 10, the name 12
    // pixels and the reason 8, each with a floor for tiny sizes.
    const int margin = std::max(4, size.width() / 16);
    const QRect box = image.rect().adjusted(margin, margin, -margin, -margin);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(8, size.width() / 13));
    p.setFont(font);
    p.setPen(QColor(0x33, 0x33, 0x33));
    QRect used;
    const QString name = QFileInfo(hostPath).fileName();
    // A path with no file name part is shown whole; TextWrapAnywhere breaks long names without
    // spaces.
    p.drawText(box, Qt::AlignTop | Qt::AlignHCenter | Qt::TextWrapAnywhere, name.isEmpty() ? hostPath : name, &used);
    if (!reason.isEmpty()) {
        font.setPixelSize(std::max(7, size.width() / 18));
        p.setFont(font);
        p.setPen(QColor(0x80, 0x80, 0x80));
        // `used` is the name's drawn height, so the reason starts half a margin below the name.
        p.drawText(box.adjusted(0, used.height() + margin / 2, 0, 0), Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap,
                   reason);
    }
    return image;
}

} // namespace qb
