// From setting the folder list's path to the last miniature in view painted, for folders of
// 27 and 1,000 stationery files (the demo's files copied). Each repetition opens a folder
// never seen before (cold: nothing cached); the Warm variant opens one seen before.
// Counters: scan_ms (until setting the path returns: the synchronous part of the scan),
// filled_ms (until the last control of the folder exists: the rest comes in slices),
// block_ms (the longest single block of the user-interface thread from setting the path
// until the folder is filled: the synchronous part or the longest slice, with whatever else
// the event loop ran between), all_ms (every miniature that has a control rendered: those
// in view and a screenful around them), stall_ms (the longest the event loop went without
// running once the scan had returned, until all were rendered).
//
// Large folders, through the main window as the user opens them. BM_LargeFolder/N (N
// stationery files, links to one page): open_ms (setting the folder list's path until it
// returns: the folder list's own listing, the scan's listing and the grid's first screen),
// listing_ms (the scan's listing alone), first_screen_ms (the grid alone: from the listed
// names to the controls in view placed), fill_ms (until every name is in the grid), end_ms
// (End pressed once the folder is in: until the last row has its controls), end_requests
// (pictures asked for by End: about the controls of the rows it shows, none for the rows it
// skipped), live_controls, rss_mb (the process's resident memory with the folder open),
// rss_trimmed_mb (the same once the C library has returned its freed memory: what stays in
// use).
// BM_WheelFrames/N: the wheel turned notch by notch from the top of a folder of N files to
// its end; max_frame_ms and mean_frame_ms: the user-interface thread's work per notch, the
// paint included.
//
//   QT_QPA_PLATFORM=offscreen build/bench/grid/bench_browser
//   QT_QPA_PLATFORM=offscreen build/bench/grid/bench_browser --benchmark_filter=Large\|Wheel
#include "bench/QtBenchmarkMain.h"
#include "grid/frmScroll.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/Twips.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/QuillbrookApp.h"
#include "platform/forms/ScrollBar.h"
#include "platform/filesystem/FileSystem.h"
#include "mainwindow/frmMain.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <malloc.h>
#include <map>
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
    std::map<int, QString> linkFolders;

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

    // A folder of n links to one page of the demo, made once.
    QString linkFolder(int n)
    {
        if (linkFolders.count(n))
            return linkFolders[n];
        const QString name = QStringLiteral("Large%1").arg(n);
        const QString host = app->prefix().root() + QStringLiteral("/drive_c/") + name;
        QDir().mkpath(host);
        const QString page = QStringLiteral(QB_SOURCE_DIR "/assets/demo/prefix/drive_c/Program Files/Common Files/"
                                            "Microsoft Shared/Stationery/Ivy.htm");
        for (int i = 0; i < n; ++i)
            QFile::link(page, host + QStringLiteral("/%1 Ivy.htm").arg(i, 6, 10, QLatin1Char('0')));
        return linkFolders[n] = QStringLiteral("C:\\") + name;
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

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void key(QWidget* w, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void BM_LargeFolder(benchmark::State& state)
{
    const QString folder = bench().linkFolder(int(state.range(0)));
    frmMain* m = bench().app->mainWindow();
    for (auto _ : state) {
        m->Dir1()->setPath(QStringLiteral("C:\\"));
        QCoreApplication::processEvents();
        // The whole way through the folder list, as the user opens it.
        QElapsedTimer clock;
        clock.start();
        m->Dir1()->setPath(folder);
        const double open = clock.nsecsElapsed() / 1e6;
        frmScroll* s = m->existingScrollForm();
        while (s->pendingThumbs() > 0)
            QCoreApplication::processEvents();
        // The listing alone, and the grid alone from the listed names to its first screen; the
        // grid lets the previous folder go before the listing, as the scan does.
        s->Init();
        clock.restart();
        const auto names = bench().app->fileSystem().list(folder + QStringLiteral("\\*.htm*"), FileAttr::Normal);
        const double listing = clock.nsecsElapsed() / 1e6;
        if (!names || names->size() != state.range(0)) {
            state.SkipWithError("the folder was not listed whole");
            break;
        }
        clock.restart();
        s->AddThumbs(folder + QLatin1Char('\\'), *names);
        s->show();
        s->ResizeIt();
        const double firstScreen = clock.nsecsElapsed() / 1e6;
        while (s->pendingThumbs() > 0)
            QCoreApplication::processEvents();
        const double fill = clock.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        const auto before = bench().app->thumbnails().stats();
        clock.restart();
        key(s, Qt::Key_End);
        const bool shown = s->WebThumbCtl1(s->thumbCount()) != nullptr;
        const double end = clock.nsecsElapsed() / 1e6;
        if (!shown) {
            state.SkipWithError("End did not reach the last row");
            break;
        }
        const auto after = bench().app->thumbnails().stats();
        state.SetIterationTime(firstScreen / 1e3);
        state.counters["open_ms"] = open;
        state.counters["listing_ms"] = listing;
        state.counters["first_screen_ms"] = firstScreen;
        state.counters["fill_ms"] = fill;
        state.counters["end_ms"] = end;
        // Pages asked for by End beyond the controls it placed: none for the rows it skipped.
        state.counters["end_requests"] = (after.renders + after.diskHits + after.memoryHits + after.cancelled + bench().app->thumbnails().queuedJobs())
            - (before.renders + before.diskHits + before.memoryHits + before.cancelled);
        state.counters["live_controls"] = s->liveThumbs();
        state.counters["rss_mb"] = residentMb();
        // What the process holds once the heap has handed back what it no longer uses (the
        // listings' passing copies): the grid's own share.
        malloc_trim(0);
        state.counters["rss_trimmed_mb"] = residentMb();
    }
}

void BM_WheelFrames(benchmark::State& state)
{
    const QString folder = bench().linkFolder(int(state.range(0)));
    frmMain* m = bench().app->mainWindow();
    for (auto _ : state) {
        m->Dir1()->setPath(folder);
        frmScroll* s = m->existingScrollForm();
        while (s->pendingThumbs() > 0)
            QCoreApplication::processEvents();
        key(s, Qt::Key_Home); // the same folder again is not scanned again
        QCoreApplication::processEvents();
        double most = 0, total = 0;
        int frames = 0;
        while (s->VScroll1()->Value() < s->VScroll1()->Max()) {
            QElapsedTimer clock;
            clock.start();
            QWheelEvent e(QPointF(5, 5), s->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(s, &e);
            s->repaint(); // the frame the notch asks for, drawn now
            QCoreApplication::processEvents();
            const double ms = clock.nsecsElapsed() / 1e6;
            most = std::max(most, ms);
            total += ms;
            ++frames;
        }
        state.SetIterationTime(most / 1e3);
        state.counters["max_frame_ms"] = most;
        state.counters["mean_frame_ms"] = frames ? total / frames : 0;
        state.counters["frames"] = frames;
    }
}

} // namespace

BENCHMARK(BM_ScanOnly)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderToFirstScreen)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderToFirstScreenWarm)->Arg(27)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LargeFolder)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelFrames)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Miniatures cached by earlier runs would make every folder warm.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", cache.path().toLocal8Bit());
    return qbbench::runInApplication(argc, argv);
}
