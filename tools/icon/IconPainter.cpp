// Draws Quillbrook's icon at one size into a PNG: the same sheet of stationery, border strip
// and pen stroke as the scalable icon, painted at each hicolor size so that small sizes stay
// crisp.
//   quillbrook-icon SIZE OUTPUT.png
#include "mainwindow/AppIcon.h"
#include <QGuiApplication>
#include <QImage>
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
    qb::paintAppIcon(p, size);
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "quillbrook-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
