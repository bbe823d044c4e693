// Applying a stationery while Wine serves the prefix, and what reaching Wine costs.
//   bench_registry_wine --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// Makes a Wine prefix in a temporary folder first (wineboot, up to a minute) unless
// QB_BENCH_WINEPREFIX names one made before. Goal (median): one apply through a running
// Wine, the helper already started, < 20 ms.
#include "oesettings/StationeryStore.h"
#include "platform/registry/RegistryRouter.h"
#include "platform/registry/WineServer.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

// The prefix root that every benchmark below uses. main sets it before any benchmark runs, either
// to the folder named by QB_BENCH_WINEPREFIX or to a folder inside its temporary directory.
QString g_prefix;

// Runs a program and waits up to 300 s (300000 ms) for it to end. It returns true only for a
// normal exit with code 0. A program that fails to start, crashes, exits non-zero or is still
// running after the wait counts as a failure.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A prefix with a running server and an identity whose 5.0 names a stationery.
void prepare(const QString& root, bool fresh)
{
    // Every wine, wineboot and wineserver command started later inherits this variable, so all of
    // them work on `root`. WINEDEBUG=-all keeps Wine's debug output quiet.
    qputenv("WINEPREFIX", QFile::encodeName(root));
    qputenv("WINEDEBUG", "-all");
    if (fresh) {
        // Turns these DLLs off for the boot only. The variable is removed again before any later
        // command runs.
        qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
        // wineserver -w waits until the server from the boot has ended, so the boot has finished
        // writing the prefix before the next step starts.
        if (!run(QStringLiteral("wineboot"), {QStringLiteral("-i")}) || !run(QStringLiteral("wineserver"), {QStringLiteral("-w")}))
            qFatal("wineboot failed");
        qunsetenv("WINEDLLOVERRIDES");
    }
    // wineserver -p starts a server that stays up with no clients connected, so later requests do
    // not each pay for a server start.
    if (!run(QStringLiteral("wineserver"), {QStringLiteral("-p")}))
        qFatal("wineserver -p failed");
    // Polls findWineServer up to 200 times, 50 ms apart, so for at most 10 s. If the server is
    // never found, the loop simply ends and nothing here reports an error.
    for (int i = 0; i < 200 && !qb::findWineServer(root); ++i)
        QThread::msleep(50);
    const QString ver = QStringLiteral("HKEY_CURRENT_USER\\Identities\\{B}\\Software\\Microsoft\\Outlook Express\\5.0");
    // Builds a REGEDIT4 file with CRLF line ends. Value strings double their backslashes, but key
    // names keep them single. It sets Last User ID to {B}, a Wide Stationery Name under 5.0\Mail,
    // and File0 in both recent lists.
    QByteArray reg = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Identities]\r\n\"Last User ID\"=\"{B}\"\r\n\r\n";
    reg += "[" + ver.toLatin1() + "\\Mail]\r\n\"Wide Stationery Name\"=\"C:\\\\Old.htm\"\r\n\r\n";
    for (const char* list : {"Recent Stationery List", "Recent Stationery Wide List"})
        reg += "[" + ver.toLatin1() + "\\" + list + "]\r\n\"File0\"=\"Old.htm\"\r\n\r\n";
    const QString file = root + QStringLiteral("/bench-identity.reg");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(reg) != reg.size())
        qFatal("cannot write %s", qPrintable(file));
    f.close();
    // The import goes through the server that is already running, so the keys are visible to the
    // benchmarks without a restart.
    if (!run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("import"), file}))
        qFatal("wine reg import failed");
}

// Measures only the lookup of the running server for the prefix, with no request sent.
void BM_LiveCheck(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qb::findWineServer(g_prefix));
}
BENCHMARK(BM_LiveCheck)->Unit(benchmark::kMicrosecond);

void BM_ApplyThroughWine(benchmark::State& state)
{
    qb::RegistryRouter router(g_prefix);
    qb::StationeryStore store(router, nullptr);
    // The first query does the one-time start-up here, before the timed loop, so the loop measures
    // applies alone.
    if (!store.recentCaptions()) // starts the helper
        state.SkipWithError("no current version through Wine");
    int n = 0;
    for (auto _ : state) {
        // Each iteration applies a new name (Bench0.htm, Bench1.htm, …), so no apply repeats the
        // one before it.
        const QString name = QStringLiteral("Bench%1.htm").arg(n++);
        if (!store.ApplyStationery(name, QStringLiteral("C:\\Stat\\") + name))
            state.SkipWithError(router.batchOutcome().reason.c_str());
    }
}
BENCHMARK(BM_ApplyThroughWine)->Unit(benchmark::kMillisecond)->UseRealTime();

// One request and its answer: an apply is some ninety of them.
void BM_RoundTrip(benchmark::State& state)
{
    qb::WineRegistry::Setup setup;
    setup.prefixRoot = g_prefix;
    qb::WineRegistry wine(setup);
    qb::RegHandle h = 0;
    // connect() returns a reason only when it fails, so a non-empty result means Wine could not be
    // reached.
    if (wine.connect() || wine.openKey(qb::Hive::CurrentUser, "Identities", 0, qb::RegAccess::QueryValue, &h) != 0)
        state.SkipWithError("cannot reach Wine");
    std::uint8_t buf[256];
    for (auto _ : state) {
        // The size is passed by pointer, so it is reset every round. That way each query offers
        // the whole 256-byte buffer again.
        std::uint32_t size = sizeof buf;
        if (wine.queryValue(h, "Last User ID", nullptr, buf, &size) != 0)
            state.SkipWithError("query failed");
    }
    wine.closeKey(h);
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HelperStart(benchmark::State& state)
{
    qb::WineRegistry::Setup setup;
    setup.prefixRoot = g_prefix;
    qb::WineRegistry wine(setup);
    for (auto _ : state) {
        if (auto why = wine.connect())
            state.SkipWithError(qPrintable(*why));
        // Only connect is timed. The disconnect that lets the next round start again from scratch
        // runs while timing is paused.
        state.PauseTiming();
        wine.disconnect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelperStart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object is created before any QProcess or Wine connection is used.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The temporary directory lives until main returns. A prefix made in it is deleted after the
    // run, together with the files written there.
    QTemporaryDir temp;
    const QString given = qEnvironmentVariable("QB_BENCH_WINEPREFIX");
    g_prefix = given.isEmpty() ? temp.path() + QStringLiteral("/prefix") : given;
    // HOME is pointed into the temporary directory only for a fresh prefix, so anything written
    // under HOME lands there too. A given prefix keeps the real HOME.
    if (given.isEmpty())
        qputenv("HOME", QFile::encodeName(temp.path()));
    prepare(g_prefix, given.isEmpty());
    benchmark::RunSpecifiedBenchmarks();
    // Stops the prefix's server after all benchmarks. This also happens for a prefix given through
    // QB_BENCH_WINEPREFIX.
    run(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    benchmark::Shutdown();
    return 0;
}
