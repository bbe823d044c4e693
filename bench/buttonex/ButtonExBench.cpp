// One full repaint of a ButtonEx: a skinned 55 x 31 button with its caption (the system's
// Exit button, as stored), and an edge-drawn one with a 16 x 16 picture and caption.
//   QT_QPA_PLATFORM=offscreen bench_buttonex --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// Goal (medians): under 0.2 ms each, so that hover feels instant.
#include "bench/QtBenchmarkMain.h"
#include "controls/buttonex/ButtonEx.h"
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

std::unique_ptr<qb::ButtonEx> skinned()
{
    QString error;
    std::unique_ptr<qb::ButtonEx> b(
        qb::ButtonEx::load(nullptr, QStringLiteral(QB_SOURCE_DIR "/assets/forms/frmMain.form"), QStringLiteral("bExit"), &error));
    if (!b)
        qFatal("%s", qPrintable(error));
    return b;
}

std::unique_ptr<qb::ButtonEx> edgeDrawn()
{
    auto b = std::make_unique<qb::ButtonEx>();
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(0xFF0000FF);
    for (int i = 0; i < 16; ++i)
        icon.setPixel(i, i, 0xFF00FF00); // some see-through pixels (TransparentColor is blue)
    b->setPicture(std::make_shared<const qb::gdi::Picture>(icon));
    b->setPictureOver(nullptr);
    b->setPictureDown(nullptr);
    b->setCaption(QStringLiteral("&Open"));
    return b;
}

// Alternates up and over, as hovering does.
void repaint(benchmark::State& state, qb::ButtonEx& b)
{
    int s = qb::ButtonEx::Up;
    for (auto _ : state) {
        s = s == qb::ButtonEx::Up ? qb::ButtonEx::Over : qb::ButtonEx::Up;
        b.RedrawButton(s);
        benchmark::DoNotOptimize(b.face().image().constBits());
    }
}

void BM_RedrawSkinned(benchmark::State& state)
{
    auto b = skinned();
    repaint(state, *b);
}
BENCHMARK(BM_RedrawSkinned)->Unit(benchmark::kMicrosecond);

void BM_RedrawEdgeWithPicture(benchmark::State& state)
{
    auto b = edgeDrawn();
    repaint(state, *b);
}
BENCHMARK(BM_RedrawEdgeWithPicture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return qbbench::runInApplication(argc, argv); }
