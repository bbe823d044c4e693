// Which Wine program starts a prefix, on machines that can and cannot run Wine's 32-bit
// loader: found out by trying the loader, never from what is installed alone.
#include "platform/registry/WineLoader.h"
#include "tests/support/FakeWine.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qbtest;

namespace {

enum class Loader32 { Missing, Runs, Refused, Fails };

} // namespace

TEST(WineLoader, The64BitLoaderIsStartedWhereThe32BitOneCannotRun)
{
    struct Case {
        const char* what;
        Loader32 loader32;
        // What starts a 64-bit and a 32-bit prefix: "wine", "wine64", or a problem's words.
        const char* win64;
        const char* win32;
    } cases[] = {
        {"32-bit loader runs", Loader32::Runs, "wine", "wine"},
        {"kernel refuses 32-bit programs", Loader32::Refused, "wine64", "the kernel of this machine cannot run 32-bit programs"},
        {"32-bit loader broken otherwise", Loader32::Fails, "wine64", "cannot run on this machine (%32: it ended with status 127)"},
        {"no wine32 installed", Loader32::Missing, "wine",
         kernelRuns32BitPrograms() ? "Wine's 32-bit part is not installed" : "the kernel of this machine cannot run 32-bit programs"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const FakeWine fake(dir.path());
        writeScript(fake.loader64(), "exit 0");
        if (c.loader32 == Loader32::Runs)
            writeScript(fake.loader32(), "exit 0");
        else if (c.loader32 == Loader32::Refused)
            fake.refuse32();
        else if (c.loader32 == Loader32::Fails)
            writeScript(fake.loader32(), "echo 'error while loading shared libraries' >&2; exit 127");
        for (const auto& [arch, expected] : {std::pair{WineArch::Win64, c.win64}, std::pair{WineArch::Win32, c.win32}}) {
            const WineCommand w = wineCommand(arch, fake.wine());
            const std::string what = std::string(c.what) + (arch == WineArch::Win32 ? ", 32-bit prefix" : ", 64-bit prefix");
            const QString want = QString::fromLatin1(expected);
            if (want == QLatin1String("wine")) {
                EXPECT_TRUE(w.ok()) << what << ": " << w.problem.toStdString();
                EXPECT_EQ(w.program, fake.wine()) << what;
                EXPECT_TRUE(w.loader.isEmpty()) << what;
            } else if (want == QLatin1String("wine64")) {
                EXPECT_TRUE(w.ok()) << what << ": " << w.problem.toStdString();
                EXPECT_EQ(w.program, fake.loader64()) << what;
                EXPECT_EQ(w.loader, fake.loader64()) << what << ": WINELOADER, for the processes Wine starts";
            } else {
                EXPECT_FALSE(w.ok()) << what;
                EXPECT_TRUE(w.program.isEmpty()) << what;
                EXPECT_TRUE(w.problem.contains(QString(want).replace(QStringLiteral("%32"), fake.loader32())))
                    << what << ": " << w.problem.toStdString();
            }
        }
    }
}

// Wine's own builds install `wine` as the 32-bit loader, with wine64 beside it; a wine of
// a layout of its own (a 64-bit program, a script without loaders beside it) runs as it is.
TEST(WineLoader, OtherLayouts)
{
    QTemporaryDir dir;
    writeRefusedProgram(dir.path() + QStringLiteral("/opt/bin/wine"));
    writeScript(dir.path() + QStringLiteral("/opt/bin/wine64"), "exit 0");
    const WineCommand w64 = wineCommand(WineArch::Win64, dir.path() + QStringLiteral("/opt/bin/wine"));
    EXPECT_EQ(w64.program, dir.path() + QStringLiteral("/opt/bin/wine64"));
    const WineCommand w32 = wineCommand(WineArch::Win32, dir.path() + QStringLiteral("/opt/bin/wine"));
    EXPECT_TRUE(w32.problem.contains(QStringLiteral("cannot run 32-bit programs"))) << w32.problem.toStdString();

    const QString own = writeScript(dir.path() + QStringLiteral("/own/wine"), "exit 0");
    for (WineArch arch : {WineArch::Win64, WineArch::Win32})
        EXPECT_EQ(wineCommand(arch, own).program, own);
    ScopedEnv path("PATH", dir.path().toLocal8Bit() + "/empty");
    EXPECT_EQ(wineCommand(WineArch::Win64).problem, QStringLiteral("the wine program is not installed"));
}

// The 32-bit loader is tried once per process, however often Wine is started.
TEST(WineLoader, TheLoaderIsTriedOnce)
{
    QTemporaryDir dir;
    const FakeWine fake(dir.path());
    writeScript(fake.loader64(), "exit 0");
    const QString count = dir.path() + QStringLiteral("/tries");
    writeScript(fake.loader32(), "echo \"$1\" >> '" + count.toLocal8Bit() + "'");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wineCommand(i % 2 ? WineArch::Win32 : WineArch::Win64, fake.wine()).program, fake.wine());
    QFile f(count);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("--version\n"));
}

// The WINELOADER of a user who set one stays; Wine's own choice is added only without one.
TEST(WineLoader, AUsersWineLoaderIsKept)
{
    WineCommand w;
    w.program = w.loader = QStringLiteral("/usr/lib/wine/wine64");
    QProcessEnvironment env;
    w.addTo(env);
    EXPECT_EQ(env.value(QStringLiteral("WINELOADER")), w.loader);
    env.insert(QStringLiteral("WINELOADER"), QStringLiteral("/home/me/wine/loader"));
    w.addTo(env);
    EXPECT_EQ(env.value(QStringLiteral("WINELOADER")), QStringLiteral("/home/me/wine/loader"));
}
