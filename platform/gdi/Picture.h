#pragma once
// A picture object: a bitmap with the file it came from. A picture without an image stands
// for the platform's "empty" picture (handle 0); no picture object at all is "absent", which
// holders express with a null PicturePtr.
#include "platform/gdi/Bitmap.h"
#include <QImage>
#include <QString>
#include <memory>

namespace qb::gdi {

class Picture {
public:
    Picture() = default;
    explicit Picture(const QImage& image, const QString& source = {});

    // The picture in `file`; an empty picture when the name is empty, null when the file
    // cannot be read as an image.
    static std::shared_ptr<const Picture> load(const QString& file);

    bool hasImage() const { return m_bitmap != nullptr; }
    int width() const { return m_bitmap ? m_bitmap->width() : 0; }
    int height() const { return m_bitmap ? m_bitmap->height() : 0; }
    // The size in HIMETRIC (1/100 mm) on a screen of `twipsPerPixel`, rounded.
    int widthHimetric(double twipsPerPixel) const;
    int heightHimetric(double twipsPerPixel) const;

    // The pixels, opaque; null for an empty picture.
    const BitmapPtr& bitmap() const { return m_bitmap; }
    QImage image() const;
    // The file the picture was read from, if any.
    const QString& source() const { return m_source; }

private:
    BitmapPtr m_bitmap;
    QString m_source;
};

using PicturePtr = std::shared_ptr<const Picture>;

// Pixels to HIMETRIC and back at `twipsPerPixel` (1440 twips = 2540 HIMETRIC), rounded.
int pixelsToHimetric(int pixels, double twipsPerPixel);

} // namespace qb::gdi
