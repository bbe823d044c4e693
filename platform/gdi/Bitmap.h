#pragma once
// A bitmap in memory: colour (24-bit RGB, kept as a QImage so that text can be painted onto
// it) or monochrome (one bit per pixel, 0 black, 1 white). Bitmaps are shared: a device
// context holds the one selected into it, a picture may hold the same one.
#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

namespace qb::gdi {

class Bitmap {
public:
    // A colour bitmap, black.
    static std::shared_ptr<Bitmap> colour(int width, int height);
    // A monochrome bitmap, all 1 (white): a part that no copy reached counts as background
    // wherever a mask is built from it.
    static std::shared_ptr<Bitmap> mono(int width, int height);
    // A colour bitmap holding the image's pixels (any alpha dropped).
    static std::shared_ptr<Bitmap> fromImage(const QImage& image);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isMono() const { return m_mono; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    // Colour bitmaps: the pixels as 0xAARRGGBB (Format_ARGB32). The alpha of a pixel is 255
    // once anything was drawn on it; a surface cleared as see-through leaves it at 0.
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }
    QRgb* row(int y) { return reinterpret_cast<QRgb*>(m_image.scanLine(y)); }
    const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(m_image.constScanLine(y)); }

    // Monochrome bitmaps: one byte (0 or 1) per pixel.
    std::uint8_t* bits(int y) { return m_bits.data() + std::size_t(y) * std::size_t(m_width); }
    const std::uint8_t* bits(int y) const { return m_bits.data() + std::size_t(y) * std::size_t(m_width); }

    Bitmap(int width, int height, bool mono);

private:
    int m_width;
    int m_height;
    bool m_mono;
    QImage m_image;
    std::vector<std::uint8_t> m_bits;
};

using BitmapPtr = std::shared_ptr<Bitmap>;

} // namespace qb::gdi
