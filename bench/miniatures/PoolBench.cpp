// The thumbnail worker pool, through its worker processes: one warm miniature of each kit
// page (request, render in the worker, pixels back), wall time for 100 stationery files
// rendered by the pool, the same folder opened again from the disk cache, the first
// screen of a folder of 1000 files, and the memory that 100 finished miniatures hold. The
// pages are the fidelity kit's (a copy in kit/ beside this file, or the folder named by
// QB_KIT_PAGES), copied round-robin into one folder.
//
//   build/bench/miniatures/pool_bench --benchmark_counters_tabular=true
//   build/bench/miniatures/pool_bench --benchmark_filter=Warm --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
#include "bench/QtBenchmarkMain.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "tests/support/Waiting.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>

#ifndef QB_KIT_PAGES
#define QB_KIT_PAGES ""
#endif

namespace {

using qbtest::waitUntil;

constexpr int kFiles = 100;

void age(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

// 100 pages with their pictures in one folder.
class Folder {
public:
    Folder()
    {
        const QDir kit(qEnvironmentVariable("QB_KIT_PAGES", QStringLiteral(QB_KIT_PAGES)));
        const QStringList pages = kit.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        for (const QString& f : kit.entryList(QDir::Files))
            if (!f.endsWith(QLatin1String(".html")))
                QFile::copy(kit.filePath(f), m_dir.filePath(f));
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("%1.html").arg(i, 3, 10, QLatin1Char('0'));
            if (!pages.isEmpty()) {
                QFile::copy(kit.filePath(pages[i % pages.size()]), m_dir.filePath(name));
            } else {
                QFile f(m_dir.filePath(name));
                f.open(QIODevice::WriteOnly);
                f.write("<html><body bgcolor=#ffffcc><font face=Arial size=5>Stationery " + QByteArray::number(i)
                        + "</font></body></html>");
            }
            m_files << m_dir.filePath(name);
        }
        m_kitPages = int(pages.size());
        // Files written a moment ago are not kept in the disk cache (they may still be
        // changing); these are old files, as in a real folder.
        for (const QFileInfo& fi : QDir(m_dir.path()).entryInfoList(QDir::Files))
            age(fi.filePath());
    }
    const QStringList& files() const { return m_files; }
    int kitPages() const { return m_kitPages; }

private:
    QTemporaryDir m_dir;
    QStringList m_files;
    int m_kitPages = 0;
};

Folder& folder()
{
    static Folder f;
    return f;
}

// The user-interface thread sleeps in the event loop while it waits: it must not spin, the
// machine has two cores and both workers need them.
constexpr int kLongWaitMs = 120000;

// Subscribes every file like a control would and waits for all the pictures.
double runFolder(qb::ThumbnailService& svc, QList<QImage>* keep = nullptr)
{
    QObject context;
    QList<QImage> pictures(kFiles);
    int arrived = 0;
    QList<qb::ThumbnailService::Ticket> tickets;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kFiles; ++i) {
        const auto sub = svc.subscribe(folder().files()[i], {160, 213}, i, &context, [&, i](const QImage& img) {
            pictures[i] = img;
            ++arrived;
        });
        tickets << sub.ticket;
        if (!sub.immediate.isNull()) {
            pictures[i] = sub.immediate;
            ++arrived;
        }
    }
    waitUntil([&] { return arrived >= kFiles; }, kLongWaitMs);
    const double seconds = t.nsecsElapsed() / 1e9;
    for (auto ticket : tickets)
        svc.unsubscribe(ticket);
    if (keep)
        *keep = pictures;
    return seconds;
}

qb::ThumbnailService::Options options(int workers, const QString& diskRoot)
{
    qb::ThumbnailService::Options o;
    o.workers = workers;
    o.diskCache = !diskRoot.isEmpty();
    o.diskCacheRoot = diskRoot;
    return o;
}

// Time a process has spent on a CPU, in nanoseconds (the scheduler's own count).
qint64 cpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toLongLong();
}

// Waits until every worker of `svc` is up (fonts loaded, ready for a page).
bool workersReady(qb::ThumbnailService& svc, int workers)
{
    return waitUntil([&] { return svc.readyWorkers() >= workers; }, 30000);
}

// Every file rendered: no memory cache, no disk cache.
void BM_Pool100Rendered(benchmark::State& state)
{
    const int workers = int(state.range(0));
    const bool store = state.range(1) != 0;
    double total = 0;
    for (auto _ : state) {
        QTemporaryDir cache;
        qb::ThumbnailService svc({}, options(workers, store ? cache.path() : QString()));
        if (!workersReady(svc, workers))
            state.SkipWithError("the workers did not start");
        const double s = runFolder(svc);
        state.SetIterationTime(s);
        total += s;
        if (svc.stats().renders != kFiles)
            state.SkipWithError("not every file was rendered");
    }
    state.counters["kit_pages"] = folder().kitPages();
    state.counters["ms_per_file"] = total * 1e3 / (double(kFiles) * state.iterations());
}
// Arguments: worker processes, whether the miniatures are also written to the disk cache.
BENCHMARK(BM_Pool100Rendered)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One miniature of one kit page, warm: the worker has drawn it before (fonts and pictures
// cached there), the app's memory cache and the disk cache are out of the way, so each
// iteration is the whole road of a page drawn again: request, render, pixels back.
void BM_WarmMiniature(benchmark::State& state, const QString& page)
{
    qb::ThumbnailService svc({}, options(1, {}));
    if (!workersReady(svc, 1)) {
        state.SkipWithError("the worker did not start");
        return;
    }
    QObject context;
    auto once = [&]() -> bool {
        svc.clearMemoryCache();
        bool arrived = false;
        QImage picture;
        const auto sub = svc.subscribe(page, {160, 213}, 0, &context, [&](const QImage& img) {
            picture = img;
            arrived = true;
        });
        waitUntil([&] { return arrived; }, 10000);
        svc.unsubscribe(sub.ticket);
        return arrived && qb::ThumbnailService::failureOf(picture).isEmpty();
    };
    if (!once()) {
        state.SkipWithError("page does not render");
        return;
    }
    // On a busy machine the wall time holds the waits for a core; the CPU time the worker
    // and the app spent per miniature is what it costs on an idle one.
    const qint64 worker = svc.workerProcessIds().value(0);
    const qint64 workerBefore = cpuNs(worker), appBefore = cpuNs(QCoreApplication::applicationPid());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool ok = once();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!ok)
            state.SkipWithError("no picture");
    }
    const double n = double(std::max<qint64>(1, state.iterations()));
    state.counters["worker_cpu_ms"] = (cpuNs(worker) - workerBefore) / 1e6 / n;
    state.counters["app_cpu_ms"] = (cpuNs(QCoreApplication::applicationPid()) - appBefore) / 1e6 / n;
}

// A folder seen before: every file from the freedesktop cache, nothing rendered.
void BM_Pool100FromDiskCache(benchmark::State& state)
{
    QTemporaryDir cache;
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    {
        qb::ThumbnailService fill({}, options(2, root));
        runFolder(fill);
    }
    for (auto _ : state) {
        // As in the app, whose service starts its workers behind the splash window.
        qb::ThumbnailService svc({}, options(2, root));
        if (!workersReady(svc, 2))
            state.SkipWithError("the workers did not start");
        state.SetIterationTime(runFolder(svc));
        if (svc.stats().renders != 0 || svc.stats().diskHits != kFiles)
            state.SkipWithError("the disk cache missed");
    }
}
BENCHMARK(BM_Pool100FromDiskCache)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A folder of 1000 files in the thumbnail window: how long adding the controls keeps the
// user-interface thread, and how long until the nine visible ones show their pictures.
// Argument 1: the workers were started beforehand (as in the app, where the service starts
// them behind the splash window); 0: they start with the folder.
void BM_FirstScreenOf1000(benchmark::State& state)
{
    const bool warm = state.range(0) != 0;
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 1000; ++i) {
        const QString name = dir.filePath(QStringLiteral("%1.html").arg(i, 4, 10, QLatin1Char('0')));
        QFile::copy(folder().files()[i % kFiles], name);
        files << name;
    }
    // The kit's pictures beside the copies, so that they render like the originals.
    for (const QFileInfo& fi : QDir(QFileInfo(folder().files()[0]).path()).entryInfoList(QDir::Files))
        if (fi.suffix() != QLatin1String("html"))
            QFile::copy(fi.filePath(), dir.filePath(fi.fileName()));
    for (const QFileInfo& fi : QDir(dir.path()).entryInfoList(QDir::Files))
        age(fi.filePath());

    double addMs = 0, firstScreenMs = 0;
    int renders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto svc = std::make_unique<qb::ThumbnailService>(qb::ThumbnailService::PathResolver{}, options(2, {}));
        if (warm && !workersReady(*svc, 2))
            state.SkipWithError("the workers did not start");
        state.ResumeTiming();
        QWidget window;
        window.resize(530, 459);
        window.show();
        auto* tmpl = new qb::WebThumbCtl(svc.get(), &window);
        tmpl->hide();
        QList<qb::WebThumbCtl*> controls;
        QElapsedTimer t;
        t.start();
        for (int k = 1; k <= 1000; ++k) {
            auto* c = qb::WebThumbCtl::createFrom(*tmpl);
            c->setProperty1(files[k - 1]);
            c->move(7 + ((k - 1) % 3) * 167, 7 + ((k - 1) / 3) * 220);
            c->setVisible(true);
            controls << c;
        }
        const double added = t.nsecsElapsed() / 1e6;
        const int rendersDuringAdd = svc->stats().renders;
        waitUntil([&] {
            return std::all_of(controls.begin(), controls.begin() + 9, [](auto* c) { return c->hasPicture(); });
        }, kLongWaitMs);
        const double firstScreen = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(firstScreen / 1e3);
        addMs += added;
        firstScreenMs += firstScreen;
        renders += rendersDuringAdd;
    }
    // Pages the workers drew while the user-interface thread was still adding controls.
    state.counters["drawn_while_adding"] = double(renders) / state.iterations();
    state.counters["add_1000_ms"] = addMs / state.iterations();
    state.counters["first_9_ms"] = firstScreenMs / state.iterations();
}
BENCHMARK(BM_FirstScreenOf1000)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// 100 controls showing their miniatures: bytes of the distinct images they and the
// memory cache hold, and the growth of the resident set while they are made.
void BM_Memory100Controls(benchmark::State& state)
{
    {
        // Fonts and image plug-ins are loaded once, not per miniature.
        qb::ThumbnailService warm({}, options(2, {}));
        runFolder(warm);
    }
    for (auto _ : state) {
        const qint64 before = residentBytes();
        qb::ThumbnailService svc({}, options(2, {}));
        QWidget window;
        window.resize(530, 459);
        QList<QPointer<qb::WebThumbCtl>> controls;
        for (int i = 0; i < kFiles; ++i) {
            auto* c = new qb::WebThumbCtl(&svc, &window);
            c->setProperty1(folder().files()[i]);
            c->move(7 + (i % 3) * 167, 7 + (i / 3) * 220);
            c->show();
            controls << c;
        }
        window.show();
        waitUntil([&] {
            return std::all_of(controls.begin(), controls.end(), [](const auto& c) { return c->hasPicture(); });
        }, kLongWaitMs);
        qint64 held = 0;
        QSet<qint64> seen;
        for (const auto& c : controls) {
            const QImage img = c->picture();
            if (!seen.contains(img.cacheKey())) {
                seen.insert(img.cacheKey());
                held += img.sizeInBytes();
            }
        }
        state.counters["held_MB"] = double(held) / (1 << 20);
        state.counters["cache_MB"] = double(svc.memoryCacheBytes()) / (1 << 20);
        state.counters["rss_delta_MB"] = double(residentBytes() - before) / (1 << 20);
        qDeleteAll(controls);
    }
}
BENCHMARK(BM_Memory100Controls)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return qbbench::runInApplication(argc, argv, [] {
        folder();
        const QDir kit(qEnvironmentVariable("QB_KIT_PAGES", QStringLiteral(QB_KIT_PAGES)));
        for (const QString& name : kit.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            const QString path = kit.filePath(name);
            benchmark::RegisterBenchmark(("BM_WarmMiniature/" + QFileInfo(name).completeBaseName().toStdString()).c_str(),
                                         [path](benchmark::State& s) { BM_WarmMiniature(s, path); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    });
}
