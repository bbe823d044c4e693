// Finding the prefix at start: a home with N Bottles prefixes, each with Wine's own
// system.reg (1.6 MB) and a user.reg holding an Outlook Express identity, looked at as each
// start of Quillbrook does (with several found, before the chooser or the remembered pick).
//   bench_prefix_search --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Goal (median CPU time): < 50 ms for each prefix found, well inside the splash's 2 s for a
// few prefixes. Most of it is reading system.reg for the code page.
#include "bench/registry/FixtureFiles.h"
#include "oesettings/MailPrefixes.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using qbbench::readFixture;
using qbbench::writeFile;

void BM_ChoosePrefix(benchmark::State& state)
{
    QTemporaryDir home;
    const QByteArray user = readFixture("user.reg")
                            + "\n[Identities] 1797111391\n\"Last User ID\"=\"{ID}\"\n"
                              "\n[Identities\\\\{ID}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\6.0\\\\Mail] 1797111391\n"
                              "\"Wide Stationery Name\"=\"C:\\\\Stat\\\\Old.htm\"\n";
    const QByteArray system = readFixture("system.reg");
    for (int i = 0; i < state.range(0); ++i) {
        const QString root = home.path() + QStringLiteral("/.local/share/bottles/bottles/b%1").arg(i);
        QDir().mkpath(root);
        writeFile(root + QStringLiteral("/user.reg"), user);
        writeFile(root + QStringLiteral("/system.reg"), system);
    }
    const qb::PrefixSearchPlaces places{{}, {}, {}, home.path()};
    for (auto _ : state) {
        const qb::PrefixChoice c = qb::choosePrefix(places, home.path() + QStringLiteral("/own"), nullptr);
        if (c.found.size() != state.range(0))
            state.SkipWithError("not every prefix was found");
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_ChoosePrefix)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
