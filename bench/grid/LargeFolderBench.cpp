// The grid with large folders, through the main window as the user opens them.
//
// BM_LargeFolder/N (N stationery files, links to one page): open_ms (setting the folder
// list's path until it returns: the folder list's own listing, the scan's listing and the
// grid's first screen), listing_ms (the scan's listing alone), first_screen_ms (the grid
// alone: from the listed names to the controls in view placed), fill_ms (until every name is
// in the grid), end_ms (End pressed once the folder is in: until the last row has its
// controls), end_requests (pictures asked for by End: about the controls of the rows it
// shows, none for the rows it skipped), live_controls, rss_mb (the process's resident memory
// with the folder open).
// BM_WheelFrames/N: the wheel turned notch by notch from the top of a folder of N files to
// its end; max_frame_ms and mean_frame_ms: the user-interface thread's work per notch, the
// paint included.
//
//   QT_QPA_PLATFORM=offscreen build/bench/grid/bench_grid_large
#include "bench/QtBenchmarkMain.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "grid/frmScroll.h"
#include "mainwindow/QuillbrookApp.h"
#include "mainwindow/frmMain.h"
#include "miniatures/service/ThumbnailService.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/ScrollBar.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <map>

using namespace qb;

namespace {

void releaseApp();

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<QuillbrookApp> app;
    std::map<int, QString> folders;

    Bench()
    {
        QuillbrookApp::Options o;
        o.prefixRoot = dir.path() + QStringLiteral("/prefix");
        o.settingsFolder = dir.path() + QStringLiteral("/settings");
        app = std::make_unique<QuillbrookApp>(std::move(o));
        app->Main();
        qAddPostRoutine(releaseApp);
    }

    // A folder of n links to one page of the demo, made once.
    QString folder(int n)
    {
        if (folders.count(n))
            return folders[n];
        const QString name = QStringLiteral("Large%1").arg(n);
        const QString host = app->prefix().root() + QStringLiteral("/drive_c/") + name;
        QDir().mkpath(host);
        const QString page = QStringLiteral(QB_SOURCE_DIR "/assets/demo/prefix/drive_c/Program Files/Common Files/"
                                            "Microsoft Shared/Stationery/Ivy.htm");
        for (int i = 0; i < n; ++i)
            QFile::link(page, host + QStringLiteral("/%1 Ivy.htm").arg(i, 6, 10, QLatin1Char('0')));
        return folders[n] = QStringLiteral("C:\\") + name;
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void releaseApp() { bench().app.reset(); }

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
    const QString folder = bench().folder(int(state.range(0)));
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
        // The listing alone, and the grid alone from the listed names to its first screen.
        clock.restart();
        const auto names = bench().app->fileSystem().list(folder + QStringLiteral("\\*.htm*"), FileAttr::Normal);
        const double listing = clock.nsecsElapsed() / 1e6;
        if (!names || names->size() != state.range(0)) {
            state.SkipWithError("the folder was not listed whole");
            break;
        }
        clock.restart();
        s->Init();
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
    }
}

void BM_WheelFrames(benchmark::State& state)
{
    const QString folder = bench().folder(int(state.range(0)));
    frmMain* m = bench().app->mainWindow();
    for (auto _ : state) {
        m->Dir1()->setPath(folder);
        frmScroll* s = m->existingScrollForm();
        while (s->pendingThumbs() > 0)
            QCoreApplication::processEvents();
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

BENCHMARK(BM_LargeFolder)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelFrames)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", cache.path().toLocal8Bit());
    return qbbench::runInApplication(argc, argv);
}
