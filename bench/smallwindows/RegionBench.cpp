// Cutting a picture to its shape: the splash picture (266 x 144, 126 runs) and a noisy
// picture of the same size with a run on nearly every other pixel, the worst a user's
// picture could do. Against it, the same runs joined by one union per run.
#include "smallwindows/RegionFromBitmap.h"
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

QImage splashPicture() { return QImage(QStringLiteral(QB_SOURCE_DIR "/assets/splash.bmp")); }

QImage noise()
{
    QImage img(266, 144, QImage::Format_RGB888);
    QRandomGenerator rng(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, rng.bounded(2) ? qRgb(211, 234, 253) : qRgb(90, 60, 140));
    img.setPixel(0, 0, qRgb(211, 234, 253));
    return img;
}

void BM_RegionFromBitmap(benchmark::State& state, const QImage& picture)
{
    for (auto _ : state) {
        std::int32_t cut = 0;
        QRegion r = qb::RegionFromBitmap(picture, cut);
        benchmark::DoNotOptimize(r);
    }
    std::int32_t cut = 0;
    state.counters["runs"] = double(qb::OpaqueRuns(picture, cut).size());
}

// For comparison: the same runs joined by one union each, as a region API without a way
// to take banded rectangles at once has to.
void BM_UnionPerRun(benchmark::State& state, const QImage& picture)
{
    std::int32_t cut = 0;
    const std::vector<QRect> runs = qb::OpaqueRuns(picture, cut);
    for (auto _ : state) {
        QRegion r;
        for (const QRect& run : runs)
            r = r.united(run);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_UnionPerRun, splash, splashPicture())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UnionPerRun, noise, noise())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RegionFromBitmap, splash, splashPicture())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RegionFromBitmap, noise, noise())->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
