/*
 * Shrinks or enlarges an image by box averaging. For each axis, taps lists the run of input pixels
 * that each output pixel covers, all weighted equally in fixed point. boxReduce sums the rows of a
 * vertical run into a row of 16-bit byte sums, then averages a horizontal run of that row into
 * each output pixel. The result is opaque RGB32.
 */
#include "miniatures/instant/BoxFilter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qb::render {
namespace {

// A box of one pixel has weight 1 << 22 = 4194304.
constexpr int kFractionBits = 22;

// Byte positions of a Format_RGB32 pixel (0xffRRGGBB as a native 32-bit word).
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kBlue = 0, kGreen = 1, kRed = 2;
#else
constexpr int kBlue = 3, kGreen = 2, kRed = 1;
#endif

// One output pixel's run of input pixels along one axis.
struct Tap {
    int first = 0;
    int count = 0;
    quint32 weight = 0; // of each input pixel, kFractionBits fraction bits
};

std::vector<Tap> taps(int inSize, int outSize)
{
    std::vector<Tap> out(static_cast<size_t>(outSize));
    const double scale = double(inSize) / outSize;
    const double support = 0.5 * std::max(scale, 1.0);
    const double ss = 1.0 / std::max(scale, 1.0);
    for (int o = 0; o < outSize; ++o) {
        const double center = (o + 0.5) * scale;
        const int lo = std::max(0, int(center - support + 0.5));
        const int hi = std::min(inSize, int(center + support + 0.5));
        Tap& t = out[size_t(o)];
        t.first = -1;
        for (int x = lo; x < hi; ++x) {
            const double u = (x - center + 0.5) * ss;
            // The box is half-open, so a pixel on a boundary counts in one box only. For inSize 10
            // and outSize 4: scale 2.5, center 1.25, and x = 0, 1, 2 give u = -0.3, 0.1, 0.5, so
            // first is 0 and count is 3.
            if (u > -0.5 && u <= 0.5) {
                if (t.first < 0)
                    t.first = x;
                ++t.count;
            }
        }
        // When no input pixel falls in the box, the nearest one in range stands alone.
        if (t.first < 0) {
            t.first = std::min(lo, inSize - 1);
            t.count = 1;
        }
        // A count of 3 gives weight 4194304 / 3, rounded to 1398101.
        t.weight = quint32(std::lround(double(1 << kFractionBits) / t.count));
    }
    return out;
}

inline uint mean8(quint32 sum, quint32 weight)
{
    const quint64 v = (quint64(sum) * weight + (1u << (kFractionBits - 1))) >> kFractionBits;
    return uint(v > 255 ? 255 : v);
}

} // namespace

QImage boxReduce(const QImage& src, QSize out)
{
    const std::vector<Tap> across = taps(src.width(), out.width());
    const std::vector<Tap> down = taps(src.height(), out.height());
    // Down first: whole rows summed byte by byte (which the compiler turns into vector
    // additions), then across the short summed row. 16 bits hold the sum of up to 257
    // rows of bytes.
    const int bytes = src.width() * 4;
    std::vector<quint16> sums(static_cast<size_t>(bytes));
    QImage result(out, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const Tap& v = down[size_t(y)];
        std::fill(sums.begin(), sums.end(), 0);
        // 257 × 255 = 65535, the most a quint16 sum holds.
        const int rows = std::min(v.count, 257);
        for (int k = 0; k < rows; ++k) {
            const uchar* row = src.constScanLine(v.first + k);
            quint16* s = sums.data();
            for (int i = 0; i < bytes; ++i)
                s[i] += row[i];
        }
        QRgb* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (const Tap& h : across) {
            const quint16* p = sums.data() + 4 * h.first;
            quint32 b = 0, g = 0, r = 0;
            for (int k = 0; k < h.count; ++k, p += 4) {
                b += p[kBlue];
                g += p[kGreen];
                r += p[kRed];
            }
            // The two axis weights multiply into one. For a 3×3 box this is about 2^22 / 9 =
            // 466034.
            const quint32 w = quint32((quint64(v.weight) * h.weight + (1u << (kFractionBits - 1))) >> kFractionBits);
            *dst++ = 0xff000000u | (mean8(r, w) << 16) | (mean8(g, w) << 8) | mean8(b, w);
        }
    }
    return result;
}

} // namespace qb::render
