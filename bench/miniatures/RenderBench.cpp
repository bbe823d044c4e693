// One miniature rendered warm: read, parse, lay out, paint and scale an HTML page to
// 160 x 213 (decoded pictures and fonts already cached, as when a folder is shown again).
// Also the same at the full 640 x 853 page size. The pages are those of the fidelity kit
// (beside the checkout, or QB_FIDELITY_PAGES) and of the template-style set in
// tests/fidelity/pages.
//
//   build/bench/miniatures/render_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// The user counters give the median split of one render over its phases (microseconds).
#include "miniatures/instant/HtmlRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

QString kitPages()
{
    if (const QByteArray dir = qgetenv("QB_FIDELITY_PAGES"); !dir.isEmpty())
        return QString::fromLocal8Bit(dir);
    return QStringLiteral(QB_KIT_PAGES);
}

void renderPage(benchmark::State& state, const QString& path, QSize output)
{
    qb::RenderOptions options;
    options.output = output;
    if (!qb::renderHtmlFile(path, options).ok) { // warms the picture and font caches
        state.SkipWithError("page does not render");
        return;
    }
    std::vector<qb::RenderTimings> timings;
    for (auto _ : state) {
        qb::RenderResult r = qb::renderHtmlFile(path, options);
        benchmark::DoNotOptimize(r.image.constBits());
        timings.push_back(r.timings);
    }
    auto median = [&](qint64 qb::RenderTimings::*field) {
        std::vector<qint64> v;
        for (const auto& t : timings)
            v.push_back(t.*field);
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return double(v[v.size() / 2]);
    };
    state.counters["read_us"] = median(&qb::RenderTimings::read);
    state.counters["parse_us"] = median(&qb::RenderTimings::parse);
    state.counters["layout_us"] = median(&qb::RenderTimings::layout);
    state.counters["paint_us"] = median(&qb::RenderTimings::paint);
    state.counters["scale_us"] = median(&qb::RenderTimings::scale);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int registered = 0;
    const std::pair<QString, std::string> sets[] = {{kitPages(), "kit"},
                                                    {QStringLiteral(QB_SOURCE_DIR "/tests/fidelity/pages"), "templates"}};
    for (const auto& [folder, set] : sets) {
        const QDir dir(folder);
        const QStringList pages = dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        if (pages.isEmpty())
            std::fprintf(stderr, "render_bench: no pages in %s\n", qPrintable(dir.path()));
        for (const QString& name : pages) {
            const QString path = dir.filePath(name);
            const std::string base = set + "/" + QFileInfo(name).completeBaseName().toStdString();
            benchmark::RegisterBenchmark(("render_160/" + base).c_str(), [path](benchmark::State& s) {
                renderPage(s, path, QSize(160, 213));
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("render_640/" + base).c_str(), [path](benchmark::State& s) {
                renderPage(s, path, QSize());
            })->Unit(benchmark::kMillisecond);
            ++registered;
        }
    }
    if (registered == 0) {
        std::fprintf(stderr, "render_bench: no pages to render (set QB_FIDELITY_PAGES for the kit)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
