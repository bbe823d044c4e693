// The refiner, quillbrook-renderd, as Quillbrook drives it: a refined miniature per kit
// page with the helper warm (request, browser engine, reduction, pixels back), the helper's
// start-up, the memory of the helper and its engine processes while alive and after it
// stops, and the longest wait of the user-interface thread while 100 pages are drawn and
// refined. Needs a display: run it under xvfb-run.
//
//   xvfb-run -a build/bench/miniatures/refine_bench --benchmark_counters_tabular=true
#include "bench/QtBenchmarkMain.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include "tests/miniatures/RefinerDriver.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

#ifndef QB_KIT_PAGES
// Used only when the build does not define the folder; kitPages reads the environment variable
// QB_KIT_PAGES first and falls back to this value.
#define QB_KIT_PAGES ""
#endif

namespace {

using qbtest::waitUntil;

const QSize kMiniature(160, 213);

// Pages are sorted by name, so the round robin in the benchmarks below visits them in the same
// order on every run.
QStringList kitPages()
{
    const QDir kit(qEnvironmentVariable("QB_KIT_PAGES", QStringLiteral(QB_KIT_PAGES)));
    QStringList pages;
    for (const QString& name : kit.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        pages << kit.filePath(name);
    return pages;
}

// Returns true when either DISPLAY or WAYLAND_DISPLAY is non-empty; otherwise it marks the
// benchmark skipped, and each caller returns before starting any helper.
bool haveDisplay(benchmark::State& state)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    state.SkipWithError("no display: run under xvfb-run");
    return false;
}

// Resident memory of a process's descendants (not the process itself), in bytes, how many
// there are, and the processor time they have used, in milliseconds.
struct Tree {
    qint64 resident = 0;
    int processes = 0;
    double cpuMs = 0;
};
// Reads every numeric entry under /proc once, recording each process's parent, resident set and
// CPU time. It then walks each process's parent chain and counts the process if root appears on
// it. Root itself is never counted, because the walk starts at a process's parent.
Tree descendants(qint64 root)
{
    QHash<qint64, qint64> parent;
    QHash<qint64, qint64> rss;
    QHash<qint64, double> cpu;
    // Converts clock ticks to milliseconds: at 100 ticks per second, one tick is 10 ms.
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    QDirIterator it(QStringLiteral("/proc"));
    while (it.hasNext()) {
        bool number = false;
        // next() gives a full path such as "/proc/1234", and the part after the last slash is the
        // pid; entries that are not numbers, such as "self", fail toLongLong and are skipped.
        const qint64 pid = it.next().section(QLatin1Char('/'), -1).toLongLong(&number);
        if (!number)
            continue;
        QFile status(it.filePath() + QStringLiteral("/status"));
        // A process that exited after the directory listing cannot be opened, and it is left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // The command name in parentheses may contain spaces, so fields are split after the
            // last ')' and its space. Index 0 is then the state field, which puts utime and stime
            // (fields 14 and 15 of the line) at indexes 11 and 12.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            cpu[pid] = (fields.value(11).toDouble() + fields.value(12).toDouble()) * tick; // utime, stime
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parent[pid] = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    Tree tree;
    for (auto p = parent.cbegin(); p != parent.cend(); ++p) {
        // The walk ends at pid 1, or at 0 when a parent is not in the table. The break counts a
        // descendant once, whatever its depth.
        for (qint64 up = p.value(); up > 1; up = parent.value(up, 0)) {
            if (up == root) {
                tree.resident += rss.value(p.key());
                tree.cpuMs += cpu.value(p.key());
                ++tree.processes;
                break;
            }
        }
    }
    return tree;
}

void BM_RefinedWarm(benchmark::State& state)
{
    if (!haveDisplay(state))
        return;
    const QStringList pages = kitPages();
    qbtest::RefinerDriver helper;
    // The || stops before pages.first() when the list is empty, so an empty kit skips the
    // benchmark instead of indexing nothing.
    if (pages.isEmpty() || !helper.start(QFileInfo(pages.first()).absolutePath())) {
        state.SkipWithError("quillbrook-renderd did not start");
        return;
    }
    // One untimed pass over every page, so each timed render is warm.
    for (const QString& p : pages) // warm: fonts, the engine's caches, the pictures
        helper.render(p, kMiniature);
    std::vector<double> ms;
    int i = 0;
    // CPU time is summed over all descendants of this process, before and after the loop; the
    // difference is divided by the number of timed renders.
    const double cpuBefore = descendants(::getpid()).cpuMs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Round robin: with 120 iterations and 8 pages, each page is refined 15 times.
        const auto reply = helper.render(pages[i++ % pages.size()], kMiniature);
        const double took = t.nsecsElapsed() / 1e6;
        if (!reply || reply->failed) {
            state.SkipWithError("a page was not refined");
            return;
        }
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    // Wall time depends on what else the machine does; the helper's processor time per page
    // does not.
    state.counters["helper_cpu_ms"] = (descendants(::getpid()).cpuMs - cpuBefore) / double(ms.size());
    // With 120 samples, the median is ms[60], p90 is ms[108] and max is the last element.
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_RefinedWarm)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HelperStartAndMemory(benchmark::State& state)
{
    if (!haveDisplay(state))
        return;
    const QStringList pages = kitPages();
    for (auto _ : state) {
        qbtest::RefinerDriver helper;
        QElapsedTimer t;
        t.start();
        // value(0) gives an empty path when there are no pages, where first() would need at least
        // one.
        if (!helper.start(QFileInfo(pages.value(0)).absolutePath())) {
            state.SkipWithError("quillbrook-renderd did not start");
            return;
        }
        // Only this start-up time is reported as the iteration time; first_page_ms runs from the
        // same start, so it includes start-up.
        const double ready = t.nsecsElapsed() / 1e6;
        helper.render(pages.value(0), kMiniature);
        const double first = t.nsecsElapsed() / 1e6;
        for (const QString& p : pages)
            helper.render(p, kMiniature);
        state.SetIterationTime(ready / 1000);
        // Sampled after every page has been refined, while the helper and its engine processes are
        // still alive.
        const Tree alive = descendants(::getpid());
        helper.stop();
        QElapsedTimer gone;
        gone.start();
        // Polls for up to 20 s until no descendant remains. If the wait times out, after_stop_MB
        // and after_stop_processes show what was left.
        waitUntil([&] {
            qb::RenderWorker::reapEnded();
            return descendants(::getpid()).processes == 0;
        }, 20000);
        const Tree after = descendants(::getpid());
        state.counters["ready_ms"] = ready;
        state.counters["first_page_ms"] = first;
        state.counters["alive_MB"] = double(alive.resident) / (1 << 20);
        state.counters["alive_processes"] = alive.processes;
        state.counters["after_stop_MB"] = double(after.resident) / (1 << 20);
        state.counters["after_stop_processes"] = after.processes;
        state.counters["stop_ms"] = double(gone.elapsed());
    }
}
BENCHMARK(BM_HelperStartAndMemory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 pages through the service, instant and refined (argument 1) or instant only (0, the
// baseline of what the machine's load alone costs), while a 1 ms timer on the
// user-interface thread notes the longest time it had to wait from the last subscription
// until the last picture.
void BM_EventLoopWhile100Refine(benchmark::State& state)
{
    if (!haveDisplay(state))
        return;
    const QStringList pages = kitPages();
    for (auto _ : state) {
        // A new folder each iteration, with the kit's non-HTML files copied in, so the pages find
        // their pictures as they do in the kit.
        QTemporaryDir dir;
        for (const QString& f : QDir(QFileInfo(pages.value(0)).path()).entryList(QDir::Files))
            if (!f.endsWith(QLatin1String(".html")))
                QFile::copy(QFileInfo(pages.value(0)).path() + QLatin1Char('/') + f, dir.filePath(f));
        QStringList folder;
        for (int i = 0; i < 100; ++i) {
            folder << dir.filePath(QStringLiteral("%1.html").arg(i, 3, 10, QLatin1Char('0')));
            QFile::copy(pages[i % pages.size()], folder.last());
            QFile f(folder.last());
            f.open(QIODevice::ReadWrite);
            // The modification time is set an hour back, so the copies look like old files rather
            // than ones just written.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        }
        qb::ThumbnailService::Options o;
        // With the disk cache off, every page has to be rendered.
        o.diskCache = false;
        o.refine = state.range(0) != 0;
        qb::ThumbnailService service({}, o);
        QObject context;
        int refined = 0, pictures = 0;
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        // The timer fires every 1 ms, so the gap between two timeouts is how long the event loop
        // was held. longest keeps the largest gap seen.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.elapsed());
            sinceTick.restart();
        });
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < folder.size(); ++i)
            service.subscribe(folder[i], {160, 213}, i / 9, &context, [&](const QImage& img) {
                refined += qb::ThumbnailService::isRefined(img) ? 1 : 0;
                ++pictures;
            });
        // Started only after every subscription, so the subscribing loop itself is not counted as
        // a gap.
        sinceTick.start();
        tick.start(1);
        // With refinement, each page delivers an instant and a refined picture, so 100 pages need
        // 200 callbacks; without it, 100.
        const int want = o.refine ? folder.size() * 2 : folder.size();
        // Also ends after more than five refiner failures, or after ten minutes.
        waitUntil([&] { return pictures >= want || service.stats().refinerFailures > 5; }, 600000);
        tick.stop();
        // The iteration time runs from before the first subscription until the wait ends.
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        state.counters["refined"] = refined;
        state.counters["longest_gap_ms"] = double(longest);
        state.counters["total_s"] = total.nsecsElapsed() / 1e9;
    }
}
BENCHMARK(BM_EventLoopWhile100Refine)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// No setup callback here: each benchmark finds its pages through kitPages.
int main(int argc, char** argv) { return qbbench::runInApplication(argc, argv); }
