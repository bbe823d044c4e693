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
    thread_local Contexts contexts;
    return mode == render::DocumentMode::Quirks ? contexts.quirks : contexts.standards;
}

// Area-averaging reduction, the box filter of the usual imaging libraries: each output
// pixel is the plain mean of the input pixels whose centres fall inside it. Done here
// rather than by QImage::scaled so that a render stays on its own worker thread.
struct BoxTaps {
    std::vector<int> first, count;
    std::vector<quint32> weights; // fixed point, 22 fraction bits, `width` per output pixel
    int width = 0;
};

constexpr int kFractionBits = 22;

BoxTaps boxTaps(int inSize, int outSize)
{
    BoxTaps taps;
    const double scale = double(inSize) / outSize;
    const double support = 0.5 * std::max(scale, 1.0);
    taps.width = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(size_t(outSize));
    taps.count.resize(size_t(outSize));
    taps.weights.assign(size_t(outSize) * size_t(taps.width), 0);
    const double ss = 1.0 / std::max(scale, 1.0);
    for (int o = 0; o < outSize; ++o) {
        const double center = (o + 0.5) * scale;
        const int lo = std::max(0, int(center - support + 0.5));
        const int hi = std::min(inSize, int(center + support + 0.5));
        std::vector<double> w;
        double sum = 0;
        for (int x = lo; x < hi; ++x) {
            const double t = (x - center + 0.5) * ss;
            const double v = (t > -0.5 && t <= 0.5) ? 1.0 : 0.0;
            w.push_back(v);
            sum += v;
        }
        taps.first[size_t(o)] = lo;
        taps.count[size_t(o)] = int(w.size());
        for (size_t k = 0; k < w.size() && int(k) < taps.width; ++k)
            taps.weights[size_t(o) * size_t(taps.width) + k] =
                quint32(std::lround((sum > 0 ? w[k] / sum : 0) * (1 << kFractionBits)));
    }
    return taps;
}

inline uchar clip8(qint64 v)
{
    v >>= kFractionBits;
    return uchar(v < 0 ? 0 : v > 255 ? 255 : v);
}

QImage boxDownscale(const QImage& src, QSize out)
{
    const BoxTaps h = boxTaps(src.width(), out.width());
    const BoxTaps v = boxTaps(src.height(), out.height());
    // Across first, then down.
    QImage mid(out.width(), src.height(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(mid.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const quint32* w = &h.weights[size_t(x) * size_t(h.width)];
            const QRgb* p = in + h.first[size_t(x)];
            qint64 r = 1 << (kFractionBits - 1), g = r, b = r;
            for (int k = 0; k < h.count[size_t(x)]; ++k) {
                r += qint64(qRed(p[k])) * w[k];
                g += qint64(qGreen(p[k])) * w[k];
                b += qint64(qBlue(p[k])) * w[k];
            }
            dst[x] = qRgb(clip8(r), clip8(g), clip8(b));
        }
    }
    QImage result(out, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const quint32* w = &v.weights[size_t(y) * size_t(v.width)];
        const int first = v.first[size_t(y)];
        QRgb* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            qint64 r = 1 << (kFractionBits - 1), g = r, b = r;
            for (int k = 0; k < v.count[size_t(y)]; ++k) {
                const QRgb p = reinterpret_cast<const QRgb*>(mid.constScanLine(first + k))[x];
                r += qint64(qRed(p)) * w[k];
                g += qint64(qGreen(p)) * w[k];
                b += qint64(qBlue(p)) * w[k];
            }
            dst[x] = qRgb(clip8(r), clip8(g), clip8(b));
        }
    }
    return result;
}

RenderResult failed(const QString& hostPath, const QString& why, QSize output, QStringList deps = {})
{
    RenderResult r;
    r.image = fallbackPage(hostPath, why, output);
    r.ok = false;
    r.error = why;
    r.dependencies = std::move(deps);
    return r;
}

} // namespace

QImage fallbackPage(const QString& hostPath, const QString& reason, QSize size)
{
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
    const QSize viewport = options.viewport.isEmpty() ? QSize(640, 853) : options.viewport.boundedTo(kMaxSize);
    const QSize output = options.output.isEmpty() ? viewport : options.output.boundedTo(kMaxSize);
    RenderTimings timings;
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
        if (!container.fatalError().isEmpty())
            return failed(hostPath, container.fatalError(), output, container.dependencies());

        RenderResult r;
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
