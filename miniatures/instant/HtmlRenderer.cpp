#include "miniatures/instant/HtmlRenderer.h"
#include "miniatures/service/FallbackMiniature.h"

#include "miniatures/instant/BoxFilter.h"
#include "miniatures/instant/FinerLines.h"
#include "miniatures/instant/HtmlSource.h"
#include "miniatures/instant/ImageStore.h"
#include "miniatures/instant/MasterStyleSheet.h"
#include "miniatures/instant/PageContainer.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>

#include <litehtml.h>

#include <algorithm>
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

RenderResult failed(const QString& hostPath, const QString& why, QSize output, QStringList deps = {})
{
    RenderResult r;
    r.image = fallbackPage(hostPath, why, output);
    r.ok = false;
    r.error = why;
    r.dependencies = std::move(deps);
    return r;
}

// Every run of visible text in the laid-out tree, in picture pixels (factor per page pixel).
std::vector<TextRun> textRunsOf(litehtml::document& doc, qreal factor, const QRectF& canvas)
{
    std::vector<TextRun> runs;
    struct Pending {
        litehtml::element::ptr el;
        QRectF clip;
    };
    std::vector<Pending> pending{{doc.root(), canvas}};
    while (!pending.empty()) {
        const Pending item = std::move(pending.back());
        pending.pop_back();
        const litehtml::element::ptr& el = item.el;
        if (!el || !el->is_visible())
            continue;
        const litehtml::position at = el->get_placement();
        const QRectF box(at.x * factor, at.y * factor, at.width * factor, at.height * factor);
        if (!el->have_parent() || el->get_children_count() > 0 || el->get_display() != litehtml::display_inline_text) {
            QRectF clip = item.clip;
            if (el->get_overflow() != litehtml::overflow_visible)
                clip = clip.intersected(box);
            for (int i = 0, n = int(el->get_children_count()); i < n; ++i)
                pending.push_back({el->get_child(i), clip});
            continue;
        }
        std::string text;
        el->get_text(text);
        const QString words = QString::fromUtf8(text.c_str()).trimmed();
        if (words.isEmpty() || el->is_white_space())
            continue;
        const litehtml::web_color c = el->get_color("color", true);
        // A text node holds no font of its own: its parent's is the one it is drawn with.
        const auto parent = el->parent();
        const qreal size = parent ? parent->get_font_size() : el->get_font_size();
        runs.push_back({words, box, QColor(c.red, c.green, c.blue, c.alpha), size * factor, item.clip});
    }
    return runs;
}

} // namespace

QImage fallbackPage(const QString& hostPath, const QString& reason, QSize size)
{
    return fallbackMiniature(hostPath, reason, size);
}

void clearRenderCaches()
{
    render::ImageStore::shared().clear();
}

// A build with the address and undefined-behaviour sanitizers runs the same layout several
// times slower: the budget is there for pages, not for the instrumentation.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBudgetFactor = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kBudgetFactor = 8;
#else
constexpr int kBudgetFactor = 1;
#endif
#else
constexpr int kBudgetFactor = 1;
#endif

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

    // Lines of a fractional height need a finer grid than whole CSS pixels: the page is
    // then laid out zoomed, as the refiner does it, and reduced like any other.
    const int scale = options.scale > 0 ? std::min(options.scale, 3)
                                        : finerLinesScale(QByteArray::fromRawData(source.utf8.data(), qsizetype(source.utf8.size())));
    try {
        render::PageContainer container(hostPath, viewport, source.mode, render::ImageStore::shared());
        container.setScale(scale);
        container.setDeadline(Clock::now() + options.layoutBudget * kBudgetFactor);
        auto doc = litehtml::document::createFromUTF8(source.utf8.c_str(), &container, &contextFor(source.mode));
        source.utf8 = std::string(); // the tree holds the text now
        lap(timings.parse);
        if (!doc)
            return failed(hostPath, QStringLiteral("the page cannot be read"), output, container.dependencies());
        if (!container.fatalError().isEmpty())
            return failed(hostPath, container.fatalError(), output, container.dependencies());
        doc->render(viewport.width() * scale);
        lap(timings.layout);

        // Smaller pictures are painted at page size and reduced; larger ones are painted
        // at their own size, so that text stays sharp.
        const QSize page = viewport * scale;
        const bool enlarge = output.width() > page.width() || output.height() > page.height();
        QImage canvas(enlarge ? output : page, QImage::Format_RGB32);
        canvas.fill(Qt::white); // the canvas of a browser window
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            if (enlarge) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.scale(qreal(output.width()) / page.width(), qreal(output.height()) / page.height());
            }
            container.paint(*doc, painter);
        }
        lap(timings.paint);
        if (!container.fatalError().isEmpty())
            return failed(hostPath, container.fatalError(), output, container.dependencies());

        RenderResult r;
        r.image = canvas.size() == output ? canvas : render::boxReduce(canvas, output);
        lap(timings.scale);
        r.ok = true;
        r.scale = scale;
        r.dependencies = container.dependencies();
        r.refusedAddresses = container.refusedAddresses();
        r.timings = timings;
        if (options.textRuns)
            r.textRuns = textRunsOf(*doc, qreal(r.image.width()) / page.width(), QRectF(QPointF(0, 0), QSizeF(r.image.size())));
        return r;
    } catch (const render::StyleBudgetExceeded&) {
        return failed(hostPath, QStringLiteral("the page's style sheets are too complex to show"), output);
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
