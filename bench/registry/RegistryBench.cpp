// Loading Wine's registry files and applying a stationery.
//   bench_registry --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// Goals (medians): load of the fixture system.reg < 50 ms; one apply < 10 ms on the
// fixture user.reg, < 60 ms on a user.reg grown to 4 MB.
#include "bench/registry/FixtureFiles.h"
#include "oesettings/StationeryStore.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/PrefixRegistry.h"
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using qbbench::readFixture;
using qbbench::writeFile;

// A user.reg with an identity whose Outlook Express 5.0 holds a stationery and full lists,
// padded with keys of the kind a long-used prefix gathers until it reaches `size` bytes.
QByteArray userReg(qsizetype size)
{
    QByteArray text = readFixture("user.reg");
    QByteArray oe;
    const QByteArray ver = "[Identities\\\\{ID}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0";
    oe += "\n[Identities] 1797111391\n#time=1dd8a80da2779ea\n\"Last User ID\"=\"{ID}\"\n";
    oe += "\n" + ver + "\\\\Mail] 1797111391\n#time=1dd8a80da2779ea\n\"Wide Stationery Name\"=\"C:\\\\Stat\\\\Old.htm\"\n";
    for (const char* list : {"Recent Stationery List", "Recent Stationery Wide List"}) {
        oe += "\n" + ver + "\\\\" + list + "] 1797111391\n#time=1dd8a80da2779ea\n";
        for (int i = 0; i < 10; ++i)
            oe += "\"File" + QByteArray::number(i) + "\"=\"Old" + QByteArray::number(i) + ".htm\"\n";
    }
    // Keys sort case-insensitively; "Identities" goes before "Software".
    const qsizetype at = text.indexOf("\n[Software\\\\");
    text.insert(at, oe);
    for (int n = 0; text.size() < size; ++n) {
        QByteArray key = "\n[Software\\\\Bulk\\\\Application " + QByteArray::number(n).rightJustified(6, '0')
                         + "\\\\Settings] 1797111391\n#time=1dd8a80da2779ea\n";
        for (int v = 0; v < 12; ++v)
            key += "\"Value" + QByteArray::number(v) + "\"=\"some setting text of moderate length " + QByteArray::number(v) + "\"\n";
        key += "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n  16,17\n";
        text += key;
    }
    return text;
}

void BM_LoadSystemReg(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString system = dir.path() + QStringLiteral("/system.reg");
    writeFile(system, readFixture("system.reg"));
    for (auto _ : state) {
        qb::PrefixRegistry reg(dir.path() + QStringLiteral("/user.reg"), system);
        qb::RegHandle h = 0;
        if (reg.openKey(qb::Hive::LocalMachine, "Software\\Microsoft\\Shared Tools\\MSInfo", 0, 1, &h) != 0)
            state.SkipWithError("the fixture did not load");
        reg.closeKey(h);
    }
}
BENCHMARK(BM_LoadSystemReg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Apply(benchmark::State& state)
{
    QTemporaryDir dir;
    qb::Prefix prefix(dir.path());
    const QByteArray text = userReg(state.range(0));
    writeFile(prefix.userReg(), text);
    qb::PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    qb::StationeryStore store(reg, nullptr);
    store.GetStationeryFolder(); // the registry is loaded before the first apply
    if (!store.recentCaptions())
        state.SkipWithError("no current version in the prepared user.reg");
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Bench%1.htm").arg(n++);
        store.ApplyStationery(name, QStringLiteral("C:\\Stat\\") + name);
    }
    if (!reg.problems().isEmpty())
        state.SkipWithError(qPrintable(reg.problems().join(QLatin1Char('\n'))));
    state.counters["file_bytes"] = double(text.size());
}
BENCHMARK(BM_Apply)->Name("BM_Apply/fixture")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Apply)->Name("BM_Apply/4MB")->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
