/*
 * Wraps an image as an opaque colour bitmap together with its source file name, and gives its size
 * in pixels or HIMETRIC. load tells an empty name (empty picture) apart from an unreadable file
 * (null).
 */
#include "platform/gdi/Picture.h"
#include <QImageReader>
#include <cmath>

namespace qb::gdi {

Picture::Picture(const QImage& image, const QString& source) : m_source(source)
{
    if (!image.isNull())
        m_bitmap = Bitmap::fromImage(image);
}

std::shared_ptr<const Picture> Picture::load(const QString& file)
{
    if (file.isEmpty())
        return std::make_shared<const Picture>();
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<const Picture>(image, file);
}

int pixelsToHimetric(int pixels, double twipsPerPixel)
{
    // For example, 100 px at 15 twips per pixel is 1500 twips; times 2540 / 1440 that gives
    // 2645.8, rounded to 2646.
    return int(std::nearbyint(pixels * twipsPerPixel * 2540.0 / 1440.0));
}

int Picture::widthHimetric(double tpp) const { return pixelsToHimetric(width(), tpp); }
int Picture::heightHimetric(double tpp) const { return pixelsToHimetric(height(), tpp); }

QImage Picture::image() const
{
    // The copy trims to width() × height(), since a zero-sized colour bitmap still stores a 1 × 1
    // image.
    return m_bitmap ? m_bitmap->image().copy(0, 0, width(), height()).convertToFormat(QImage::Format_RGB32) : QImage();
}

} // namespace qb::gdi
