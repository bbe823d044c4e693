/*
 * Holds a bitmap's pixels in one of two stores chosen at construction: a byte per pixel for
 * monochrome, started at 1, or an ARGB32 QImage for colour, started opaque black. Negative sizes
 * become 0.
 */
#include "platform/gdi/Bitmap.h"
#include <algorithm>

namespace qb::gdi {

Bitmap::Bitmap(int width, int height, bool mono)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_mono(mono)
{
    if (m_mono) {
        m_bits.assign(std::size_t(m_width) * std::size_t(m_height), 1);
    } else {
        // At least 1 × 1 so the image is never null; width() and height() still report 0 for a
        // zero-sized request.
        m_image = QImage(std::max(1, m_width), std::max(1, m_height), QImage::Format_ARGB32);
        m_image.fill(0xFF000000u);
    }
}

std::shared_ptr<Bitmap> Bitmap::colour(int width, int height) { return std::make_shared<Bitmap>(width, height, false); }

std::shared_ptr<Bitmap> Bitmap::mono(int width, int height) { return std::make_shared<Bitmap>(width, height, true); }

std::shared_ptr<Bitmap> Bitmap::fromImage(const QImage& image)
{
    auto b = colour(image.width(), image.height());
    // RGB32 gives 32-bit rows that can be copied directly; OR-ing in 0xFF000000 makes each copied
    // pixel opaque.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < b->height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* d = b->row(y);
        for (int x = 0; x < b->width(); ++x)
            d[x] = s[x] | 0xFF000000u;
    }
    return b;
}

} // namespace qb::gdi
