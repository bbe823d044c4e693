// Draws Quillbrook's icon at one size into a PNG: the same sheet of stationery, border strip
// and pen stroke as the scalable icon, painted at each hicolor size so that small sizes stay
// crisp.
//   quillbrook-icon SIZE OUTPUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillbrook-icon SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "quillbrook-icon: size %s out of range\n", argv[1]);
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 16.0;
    p.setPen(QPen(QColor(0x5a, 0x3c, 0x8c), s));
    p.setBrush(QColor(0xfa, 0xf6, 0xe8));
    p.drawRect(QRectF(2.5 * s, 1.5 * s, 10 * s, 13 * s));
    p.fillRect(QRectF(3 * s, 2 * s, 2 * s, 12 * s), QColor(0xaa, 0xaa, 0xcc));
    p.setPen(QPen(QColor(0x28, 0x28, 0x78), 1.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5 * s, 11.5 * s), QPointF(13.5 * s, 3.5 * s));
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "quillbrook-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
