/*
 * Renders one HTML file to a QImage with litehtml. renderHtmlFile loads the source and parses it
 * against a per-thread context that holds the user-agent sheet for its mode. It lays the page out
 * at the viewport width under a deadline kept by the PageContainer, paints it on white and
 * box-filters it down to the requested size. Every failure, a layout timeout or exception
 * included, becomes a fallbackPage picture with ok false and the reason as error. Each stage's
 * duration goes into the result's timings.
 */
#include "platform/thumbnail/render/HtmlRenderer.h"

#include "platform/thumbnail/render/HtmlSource.h"
#include "platform/thumbnail/render/ImageStore.h"
#include "platform/thumbnail/render/MasterStyleSheet.h"
#include "platform/thumbnail/render/PageContainer.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>

#include <litehtml.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <vector>
#include <memory>
#include <string>

namespace qb {
namespace {

// Upper bound, in pixels, on both viewport and output, applied through boundedTo.
constexpr QSize kMaxSize(4096, 4096);

// litehtml's contexts hold the parsed user-agent style sheet; one pair per thread keeps
// renders on different threads from sharing any litehtml state.
litehtml::context& contextFor(render::DocumentMode mode)
{
    struct Contexts {
        litehtml::context standards;
        litehtml::context quirks;
        Contexts()
        {
            standards.load_master_stylesheet(render::masterStyleSheet());
            const std::string both = std::string(render::masterStyleSheet()) + render::quirksStyleSheet();
            quirks.load_master_stylesheet(both.c_str());
        }
    };
    // Built on a thread's first render and kept for the thread's lifetime; the quirks context
    // parses the master sheet followed by the quirks sheet.
    thread_local Contexts contexts;
    return mode == render::DocumentMode::Quirks ? contexts.quirks : contexts.standards;
}

// Area-averaging reduction, the box filter of the usual imaging libraries: each output
// pixel is the plain mean of the input pixels whose centres fall inside it (rounded as
// they round it, in 22-bit fixed point). Done here rather than by QImage::scaled, which
// hands big pictures to a thread pool, so that a render stays on its own worker thread.
struct BoxTap {
    int first = 0;
    int count = 0;
    quint32 weight = 0; // of each input pixel, 22 fraction bits
};

constexpr int kFractionBits = 22;

std::vector<BoxTap> boxTaps(int inSize, int outSize)
{
    std::vector<BoxTap> taps(static_cast<size_t>(outSize));
    const double scale = double(inSize) / outSize;
    const double support = 0.5 * std::max(scale, 1.0);
    const double ss = 1.0 / std::max(scale, 1.0);
    // For 640 to 160: scale 4 and support 2, so output pixel 0 centres at 2 and scans inputs 0 to
    // 3, each with u between -0.375 and 0.375, giving count 4 and weight 2^22/4 = 1048576. When
    // enlarging, support is 0.5 and ss 1, so each output pixel takes the one input under its
    // centre.
    for (int o = 0; o < outSize; ++o) {
        const double center = (o + 0.5) * scale;
        const int lo = std::max(0, int(center - support + 0.5));
        const int hi = std::min(inSize, int(center + support + 0.5));
        BoxTap& t = taps[size_t(o)];
        t.first = -1;
        for (int x = lo; x < hi; ++x) {
            const double u = (x - center + 0.5) * ss;
            if (u > -0.5 && u <= 0.5) {
                if (t.first < 0)
                    t.first = x;
                ++t.count;
            }
        }
        // With no input inside, first is clamped to a valid index and count stays 0, which gives
        // weight 0.
        if (t.first < 0)
            t.first = std::min(lo, inSize - 1);
        t.weight = t.count ? quint32(std::lround(double(1 << kFractionBits) / t.count)) : 0;
    }
    return taps;
}

inline uint mean8(quint64 sum, quint32 weight)
{
    // Adding half of 2^22 before the shift rounds to nearest; with weight 1048576, a sum of 4 x
    // 255 gives 255, and the clamp bounds a weight that was rounded up.
    const quint64 v = (sum * weight + (1u << (kFractionBits - 1))) >> kFractionBits;
    return uint(v > 255 ? 255 : v);
}

// Red, green and blue of a pixel in three 16-bit lanes, so one addition sums all three.
inline quint64 lanes(QRgb p)
{
    // Red lands in bits 32 to 47, green in 16 to 31 and blue in 0 to 15; alpha is dropped.
    return (quint64(p & 0x00ff0000u) << 16) | (quint64(p & 0x0000ff00u) << 8) | (p & 0x000000ffu);
}

inline QRgb fromLanes(quint64 sum, quint32 weight)
{
    // Each lane is averaged on its own and alpha is set opaque, so the result is a complete RGB32
    // pixel.
    return 0xff000000u | (mean8((sum >> 32) & 0xffff, weight) << 16) | (mean8((sum >> 16) & 0xffff, weight) << 8)
           | mean8(sum & 0xffff, weight);
}

QImage boxDownscale(const QImage& src, QSize out)
{
    // Expects src in a 32-bit RGB format, since its scanlines are read as QRgb; the canvas passed
    // in is Format_RGB32.
    const std::vector<BoxTap> across = boxTaps(src.width(), out.width());
    const std::vector<BoxTap> down = boxTaps(src.height(), out.height());
    // Across first (into 8-bit rows, as the reference does), then down. A lane holds the
    // sum of at most 257 pixels; the taps here are a handful.
    QImage mid(out.width(), src.height(), QImage::Format_RGB32);
    // Horizontal pass: mid keeps every source row but only out.width() columns, each the mean of
    // its tap's run.
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(mid.scanLine(y));
        for (const BoxTap& t : across) {
            quint64 sum = 0;
            for (const QRgb* p = in + t.first, *e = p + t.count; p < e; ++p)
                sum += lanes(*p);
            *dst++ = fromLanes(sum, t.weight);
        }
    }
    QImage result(out, QImage::Format_RGB32);
    std::vector<quint64> sums(size_t(out.width()));
    // Vertical pass: sums collects the tap's rows of mid column by column, then each pixel is
    // divided once.
    for (int y = 0; y < out.height(); ++y) {
        const BoxTap& t = down[size_t(y)];
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < t.count; ++k) {
            const QRgb* row = reinterpret_cast<const QRgb*>(mid.constScanLine(t.first + k));
            for (int x = 0; x < out.width(); ++x)
                sums[size_t(x)] += lanes(row[x]);
        }
        QRgb* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            dst[x] = fromLanes(sums[size_t(x)], t.weight);
    }
    return result;
}

RenderResult failed(const QString& hostPath, const QString& why, QSize output, QStringList deps = {})
{
    RenderResult r;
    // The picture is the fallback page at the requested output size, and any dependencies found
    // before the failure are kept.
    r.image = fallbackPage(hostPath, why, output);
    r.ok = false;
    r.error = why;
    r.dependencies = std::move(deps);
    return r;
}

} // namespace

QImage fallbackPage(const QString& hostPath, const QString& reason, QSize size)
{
    // An empty size falls back to 160 x 213; at that width the margin is 10, the name 12 pixels
    // high and the reason 8.
    if (size.isEmpty())
        size = QSize(160, 213);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QColor(0xc8, 0xc8, 0xc8));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    const int margin = std::max(4, size.width() / 16);
    const QRect box = image.rect().adjusted(margin, margin, -margin, -margin);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(8, size.width() / 13));
    p.setFont(font);
    p.setPen(QColor(0x33, 0x33, 0x33));
    QRect used;
    const QString name = QFileInfo(hostPath).fileName();
    // A path ending in a separator has no file name, so the whole path is written; used receives
    // the box the name took, which places the reason below it.
    p.drawText(box, Qt::AlignTop | Qt::AlignHCenter | Qt::TextWrapAnywhere, name.isEmpty() ? hostPath : name, &used);
    if (!reason.isEmpty()) {
        font.setPixelSize(std::max(7, size.width() / 18));
        p.setFont(font);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawText(box.adjusted(0, used.height() + margin / 2, 0, 0), Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap,
                   reason);
    }
    return image;
}

void clearRenderCaches()
{
    render::ImageStore::shared().clear();
}

RenderResult renderHtmlFile(const QString& hostPath, const RenderOptions& options)
{
    using Clock = std::chrono::steady_clock;
    // Defaults to a 640 x 853 page; larger requests are cut to 4096 in each direction, and the
    // output defaults to the viewport.
    const QSize viewport = options.viewport.isEmpty() ? QSize(640, 853) : options.viewport.boundedTo(kMaxSize);
    const QSize output = options.output.isEmpty() ? viewport : options.output.boundedTo(kMaxSize);
    RenderTimings timings;
    // Each lap stores into one timings field the microseconds since the previous lap, or since the
    // start.
    auto lap = [last = Clock::now()](qint64& into) mutable {
        const auto now = Clock::now();
        into = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
    };

    render::HtmlSource source = render::loadHtmlSource(hostPath);
    lap(timings.read);
    if (!source.ok())
        return failed(hostPath, source.error, output);

    try {
        render::PageContainer container(hostPath, viewport, source.mode, render::ImageStore::shared());
        auto doc = litehtml::document::createFromUTF8(source.utf8.c_str(), &container, &contextFor(source.mode));
        source.utf8 = std::string(); // the tree holds the text now
        lap(timings.parse);
        if (!doc)
            return failed(hostPath, QStringLiteral("the page cannot be read"), output, container.dependencies());
        if (!container.fatalError().isEmpty())
            return failed(hostPath, container.fatalError(), output, container.dependencies());
        // The deadline is set only after parsing, so parsing does not count against layoutBudget.
        container.setDeadline(Clock::now() + options.layoutBudget);
        doc->render(viewport.width());
        lap(timings.layout);

        // Smaller pictures are painted at page size and reduced; larger ones are painted
        // at their own size, so that text stays sharp.
        const bool enlarge = output.width() > viewport.width() || output.height() > viewport.height();
        QImage canvas(enlarge ? output : viewport, QImage::Format_RGB32);
        canvas.fill(Qt::white); // the canvas of a browser window
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            if (enlarge) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.scale(qreal(output.width()) / viewport.width(), qreal(output.height()) / viewport.height());
            }
            container.paint(*doc, painter);
        }
        lap(timings.paint);
        // Painting can also record a fatal error, so it is checked again before the picture counts
        // as good.
        if (!container.fatalError().isEmpty())
            return failed(hostPath, container.fatalError(), output, container.dependencies());

        RenderResult r;
        // An enlarged canvas, or one whose output equals the viewport, already has the output size
        // and skips the box filter.
        r.image = canvas.size() == output ? canvas : boxDownscale(canvas, output);
        lap(timings.scale);
        r.ok = true;
        r.dependencies = container.dependencies();
        r.refusedAddresses = container.refusedAddresses();
        r.timings = timings;
        return r;
    } catch (const render::LayoutTimeout&) {
        return failed(hostPath, QStringLiteral("the page is too complex to show"), output);
    } catch (const std::exception& e) {
        return failed(hostPath, QStringLiteral("the page cannot be laid out (%1)").arg(QString::fromUtf8(e.what())),
                      output);
    } catch (...) {
        return failed(hostPath, QStringLiteral("the page cannot be laid out"), output);
    }
}

} // namespace qb
