// From setting the folder list's path to the last miniature in view painted, for folders of
// 27 and 1,000 stationery files (the demo's files copied). Each repetition opens a folder
// never seen before (cold: nothing cached); the Warm variant opens one seen before.
// Counters: scan_ms (until setting the path returns: the synchronous part of the scan),
// filled_ms (until the last control of the folder exists: the rest comes in slices),
// block_ms (the longest single block of the user-interface thread from setting the path
// until the folder is filled: the synchronous part or the longest slice, with whatever else
// the event loop ran between), all_ms (every miniature that has a control rendered: those
// in view and a screenful around them), stall_ms
// (the longest the event loop went without running once the scan had returned, until all
// were rendered).
//
//   QT_QPA_PLATFORM=offscreen build/bench/grid/bench_browser
#include "bench/QtBenchmarkMain.h"
#include "grid/frmScroll.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/Twips.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/QuillbrookApp.h"
#include "mainwindow/frmMain.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <set>

using namespace qb;

namespace {

constexpr int kGiveUpMs = 60000;
constexpr int kNoPictureMs = 10000; // no picture at all by then: the control renders nothing
bool g_noRenderer = false;

void releaseApp();

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<QuillbrookApp> app;
    int folders = 0;

    Bench()
    {
        QuillbrookApp::Options o;
        o.prefixRoot = dir.path() + QStringLiteral("/prefix");
        o.settingsFolder = dir.path() + QStringLiteral("/settings");
        app = std::make_unique<QuillbrookApp>(std::move(o));
        app->Main();
        qAddPostRoutine(releaseApp);
    }

    // A new folder of n files, the demo's stationery copied round-robin with its pictures.
    QString makeFolder(int n)
    {
        const QString name = QStringLiteral("Bench%1").arg(++folders);
        const QString host = app->prefix().root() + QStringLiteral("/drive_c/") + name;
        QDir().mkpath(host);
        const QDir demo(QStringLiteral(QB_SOURCE_DIR "/assets/demo/prefix/drive_c/Program Files/Common Files/"
                                       "Microsoft Shared/Stationery"));
        QStringList pages;
        for (const QFileInfo& fi : demo.entryInfoList(QDir::Files, QDir::Name)) {
            if (fi.suffix().compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0)
                pages << fi.fileName();
            else
                QFile::copy(fi.filePath(), host + QLatin1Char('/') + fi.fileName());
        }
        for (int i = 0; i < n; ++i)
            QFile::copy(demo.filePath(pages[i % pages.size()]),
                        host + QStringLiteral("/%1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(pages[i % pages.size()]));
        return QStringLiteral("C:\\") + name;
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

// The windows must go while the application that drew them is still there; the static
// above would otherwise outlive it and take them down after it.
void releaseApp() { bench().app.reset(); }

// Paints of thumbnails that already hold their picture.
class PaintWatch : public QObject {
public:
    std::set<QObject*> painted;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && static_cast<WebThumbCtl*>(o)->hasPicture())
            painted.insert(o);
        return false;
    }
};

struct Timing {
    double scanMs = 0, filledMs = 0, blockMs = 0, firstScreenMs = 0, allMs = 0, stallMs = 0;
    bool ok = false;
};

Timing openFolder(const QString& folder)
{
    Timing t;
    frmMain* m = bench().app->mainWindow();
    QElapsedTimer clock;
    clock.start();
    m->Dir1()->setPath(folder);
    t.scanMs = clock.nsecsElapsed() / 1e6;

    frmScroll* s = m->existingScrollForm();
    t.blockMs = t.scanMs;
    // Every turn of the event loop while the folder fills: the gaps between turns are the
    // blocks of the user-interface thread.
    {
        qint64 lastNs = clock.nsecsElapsed();
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            t.blockMs = std::max(t.blockMs, (now - lastNs) / 1e6);
            lastNs = now;
        });
        turn.start();
        while (s->pendingThumbs() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        t.filledMs = clock.nsecsElapsed() / 1e6;
    }
    const QRectF view(0, 0, s->ScaleWidth(), s->ScaleHeight());
    PaintWatch watch;
    std::vector<WebThumbCtl*> inView, all;
    for (int k = 1; k <= s->thumbCount(); ++k) {
        WebThumbCtl* c = s->WebThumbCtl1(k);
        if (!c)
            continue; // far out of view: no control, no picture asked for
        all.push_back(c);
        if (view.intersects(twips::geometry(c))) {
            inView.push_back(c);
            c->installEventFilter(&watch);
            // A large folder fills in slices, and its first miniatures may hold their
            // picture before the watch is on: ask for the paint the watch would have seen.
            if (c->hasPicture())
                c->update();
        }
    }

    // The event loop's heartbeat: the longest gap between two turns.
    qint64 last = clock.elapsed(), stall = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        stall = std::max(stall, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(5);

    auto allPainted = [&] { return watch.painted.size() == inView.size(); };
    auto allRendered = [&] {
        return std::all_of(all.begin(), all.end(), [](WebThumbCtl* c) { return c->hasPicture(); });
    };
    auto anyPicture = [&] {
        return std::any_of(all.begin(), all.end(), [](WebThumbCtl* c) { return c->hasPicture(); });
    };
    while (!allPainted() && clock.elapsed() < kGiveUpMs) {
        if (clock.elapsed() > kNoPictureMs && !anyPicture()) {
            g_noRenderer = true;
            return t;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    t.firstScreenMs = clock.nsecsElapsed() / 1e6;
    while (!allRendered() && clock.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // all_ms stays -1 where the folder had not rendered whole by the deadline: the first
    // screen is what this measures, and it stands on its own.
    t.allMs = allRendered() ? clock.nsecsElapsed() / 1e6 : -1;
    t.stallMs = double(stall);
    t.ok = allPainted();
    for (WebThumbCtl* c : inView)
        c->removeEventFilter(&watch);
    return t;
}

void report(benchmark::State& state, const Timing& t)
{
    state.SetIterationTime(t.firstScreenMs / 1000.0);
    state.counters["scan_ms"] = t.scanMs;
    state.counters["filled_ms"] = t.filledMs;
    state.counters["block_ms"] = t.blockMs;
    state.counters["all_ms"] = t.allMs;
    state.counters["stall_ms"] = t.stallMs;
}

void BM_FolderToFirstScreen(benchmark::State& state)
{
    for (auto _ : state) {
        if (g_noRenderer) {
            state.SkipWithError("the thumbnail control rendered no pictures");
            break;
        }
        state.PauseTiming();
        const QString folder = bench().makeFolder(int(state.range(0)));
        state.ResumeTiming();
        const Timing t = openFolder(folder);
        if (!t.ok) {
            state.SkipWithError("the thumbnail control rendered no pictures");
            break;
        }
        report(state, t);
    }
}

void BM_FolderToFirstScreenWarm(benchmark::State& state)
{
    const QString folder = bench().makeFolder(int(state.range(0)));
    const Timing first = g_noRenderer ? Timing{} : openFolder(folder); // renders and caches everything once
    bench().app->mainWindow()->Dir1()->setPath(QStringLiteral("C:\\"));
    for (auto _ : state) {
        if (!first.ok) {
            state.SkipWithError("the thumbnail control rendered no pictures");
            break;
        }
        const Timing t = openFolder(folder);
        bench().app->mainWindow()->Dir1()->setPath(QStringLiteral("C:\\"));
        report(state, t);
    }
}

// The synchronous part alone: listing the folder and creating the first controls, while
// the window cannot answer (the hourglass time); block_ms: the longest block until the
// last control exists.
void BM_ScanOnly(benchmark::State& state)
{
    const QString folder = bench().makeFolder(int(state.range(0)));
    frmMain* m = bench().app->mainWindow();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        m->Dir1()->setPath(folder);
        const double sync = clock.nsecsElapsed() / 1e6;
        double block = sync;
        qint64 lastNs = clock.nsecsElapsed();
        frmScroll* s = m->existingScrollForm();
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            block = std::max(block, (now - lastNs) / 1e6);
            lastNs = now;
        });
        turn.start();
        while (s && s->pendingThumbs() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        turn.stop();
        state.SetIterationTime(sync / 1e3);
        state.counters["block_ms"] = block;
        state.counters["filled_ms"] = clock.nsecsElapsed() / 1e6;
        m->Dir1()->setPath(QStringLiteral("C:\\"));
    }
}

} // namespace

BENCHMARK(BM_ScanOnly)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderToFirstScreen)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderToFirstScreenWarm)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Miniatures cached by earlier runs would make every folder warm.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", cache.path().toLocal8Bit());
    return qbbench::runInApplication(argc, argv);
}
