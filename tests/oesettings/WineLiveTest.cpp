// A prefix that a wineserver serves, without Wine: the server's trace made by hand, and
// helpers that cannot be reached. What must hold: the server is found from its lock alone,
// nothing is written to the files behind its back, and the user learns why.
#include "oesettings/StationeryStore.h"
#include "platform/registry/RegistryRouter.h"
#include "platform/registry/WineServer.h"
#include "platform/shell/ShellServices.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/oesettings/WineServerFake.h"
#include "tests/support/TempPrefix.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qbtest;

namespace {

constexpr auto CU = Hive::CurrentUser;
const char* const kMail = "Identities\\{1}\\Software\\Microsoft\\Outlook Express\\5.0\\Mail";

// $TMPDIR for the length of a test, where Debian's Wine puts its server folders.
class TmpDir {
public:
    TmpDir() : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toLocal8Bit()); }
    ~TmpDir() { m_had ? qputenv("TMPDIR", m_old) : qunsetenv("TMPDIR"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};

struct CountingShell : ShellServices {
    int beeps = 0;
    bool openUrl(const QString&) override { return true; }
    bool startProgram(const QString&) override { return true; }
    void beep() override { ++beeps; }
};

// A prefix with one identity whose version 5.0 names a stationery.
void prepare(const QString& root)
{
    PrefixRegistry reg(root + "/user.reg", root + "/system.reg");
    ASSERT_EQ(reg.createKey(CU, "Identities"), 0);
    ASSERT_EQ(reg.setValueData(CU, "Identities", "Last User ID", RegType::Sz, storedSz("{1}")), 0);
    ASSERT_EQ(reg.createKey(CU, kMail), 0);
    ASSERT_EQ(reg.setValueData(CU, kMail, "Wide Stationery Name", RegType::Sz, storedSz("C:\\Old.htm")), 0);
}

QString script(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir + "/" + name;
    writeAll(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(WineServer, FoundByItsHeldLockInEitherLayout)
{
    struct Case {
        const char* what;
        FakeWineServer::Layout layout;
        bool held;
    } cases[] = {
        {"Debian's folder, lock held", FakeWineServer::Layout::Debian, true},
        {"Debian's folder, lock left behind", FakeWineServer::Layout::Debian, false},
        {"Wine's own folder, lock held", FakeWineServer::Layout::Wine, true},
        {"Wine's own folder, lock left behind", FakeWineServer::Layout::Wine, false},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        TmpDir tmp;
        EXPECT_FALSE(findWineServer(tp.root())) << c.what << ": no folder at all";
        FakeWineServer server(tp.root(), c.layout, tmp.path());
        server.hold(c.held);
        const auto found = findWineServer(tp.root());
        ASSERT_EQ(found.has_value(), c.held) << c.what;
        if (found) {
            EXPECT_EQ(found->lockFile, server.lockFile()) << c.what;
        }
        server.hold(false);
        EXPECT_FALSE(findWineServer(tp.root())) << c.what << ": after the server ended";
    }
}

TEST(WineServer, TheNameInThePrefixNeverLeadsOutOfTheTemporaryFolder)
{
    TempPrefix tp;
    TmpDir tmp;
    // A held lock where a crafted name would point, two levels up.
    QDir().mkpath(tmp.path() + "/inner");
    qputenv("TMPDIR", (tmp.path() + "/inner").toLocal8Bit());
    FakeWineServer server(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
    server.hold(true);
    writeAll(tp.root() + "/wineserver", "../wine-Test01");
    EXPECT_FALSE(findWineServer(tp.root()));
    writeAll(tp.root() + "/wineserver", "wine-Test01\n");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    EXPECT_TRUE(findWineServer(tp.root()));
}

// Wine serves the prefix and every way of reaching it fails: the apply writes nothing,
// does not beep or refresh, and its outcome names the prefix, the server and the way out.
TEST(RegistryRouter, WineOutOfReachWritesNothingAndSaysWhy)
{
    QTemporaryDir bin;
    writeAll(bin.path() + "/quillbrook-winereg64.exe", "MZ");
    struct Case {
        const char* what;
        QString wine, helperDir;
        const char* why;
    } cases[] = {
        {"no wine", bin.path() + "/no-such-wine", bin.path(), "could not be started"},
        {"no helper", script(bin.path(), "wine-ok", "exit 0"), bin.path() + "/empty", "is missing"},
        {"wine ends at once", script(bin.path(), "wine-ends", "echo 'wine: cannot start' >&2; exit 1"), bin.path(), "ended at start"},
        {"helper never answers", script(bin.path(), "wine-hangs", "exec sleep 30"), bin.path(), "did not start within"},
        {"helper of another version", script(bin.path(), "wine-old", "echo 'ready 99 4e4'; exec sleep 30"), bin.path(), "another version"},
        {"helper stops at the first request", script(bin.path(), "wine-quits", "echo 'ready 2 4e4'; read line; exit 0"), bin.path(), "the helper stopped"},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        TmpDir tmp;
        prepare(tp.root());
        const QByteArray before = readAll(tp.root() + "/user.reg");
        FakeWineServer server(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
        server.hold(true);

        WineRegistry::Setup setup;
        setup.wine = c.wine;
        setup.helperDir = c.helperDir;
        setup.startTimeoutMs = 300;
        RegistryRouter router(tp.root(), setup);
        CountingShell shell;
        StationeryStore store(router, &shell);
        int refreshed = 0;
        QStringList reported;
        store.setListRefresher([&] { ++refreshed; });
        store.setFailureReporter([&](const QString& why) { reported << why; });

        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(store.ApplyStationery("New.htm", "C:\\New.htm")) << c.what;
        EXPECT_LT(t.elapsed(), 5000) << c.what;
        EXPECT_EQ(readAll(tp.root() + "/user.reg"), before) << c.what;
        EXPECT_EQ(shell.beeps, 0) << c.what;
        EXPECT_EQ(refreshed, 0) << c.what;
        ASSERT_EQ(reported.size(), 1) << c.what;
        const QString& text = reported[0];
        EXPECT_TRUE(text.contains(c.why)) << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(tp.root())) << text.toStdString();
        EXPECT_TRUE(text.contains("wineserver -k")) << text.toStdString();
        EXPECT_TRUE(text.contains("Nothing was written")) << text.toStdString();
        EXPECT_EQ(router.batchOutcome().status, kWineUnreachable);
        EXPECT_TRUE(router.problems().isEmpty()) << "a batch's failure is its caller's to report";
    }
}

// The recent list is read outside a batch, some fifty reads: they never wait for the
// helper. While it starts, the files answer; once it has failed, Wine out of reach is
// reported once and not tried again for every read; once the server has gone, the files
// serve again.
TEST(RegistryRouter, ReadsOutsideABatchNeverWaitForTheHelper)
{
    TempPrefix tp;
    TmpDir tmp;
    prepare(tp.root());
    QTemporaryDir bin;
    writeAll(bin.path() + "/quillbrook-winereg64.exe", "MZ");
    WineRegistry::Setup setup;
    setup.wine = script(bin.path(), "wine-hangs", "exec sleep 30");
    setup.helperDir = bin.path();
    setup.startTimeoutMs = 300;
    RegistryRouter router(tp.root(), setup);
    router.setReadsWaitForWine(false);
    QStringList seen;
    router.setProblemHandler([&](const QString& p) { seen << p; });
    int settled = 0;
    router.setWineSettledHandler([&] { ++settled; });
    StationeryStore store(router, nullptr);

    auto server = std::make_unique<FakeWineServer>(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
    server->hold(true);
    EXPECT_TRUE(store.recentCaptions()) << "the files answer while the helper starts";
    EXPECT_TRUE(router.wineStarting()) << "the reads waited for the helper";
    EXPECT_TRUE(seen.isEmpty());

    QElapsedTimer t;
    t.start();
    while (settled == 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(settled, 1);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].contains("did not start within")) << seen[0].toStdString();
    EXPECT_FALSE(store.recentCaptions()) << "read through a helper found out of reach";
    EXPECT_FALSE(router.wineStarting()) << "tried again at once";
    EXPECT_EQ(seen.size(), 1);

    server->hold(false);
    ASSERT_TRUE(store.recentCaptions());
    EXPECT_TRUE(store.ApplyStationery("New.htm", "C:\\New.htm"));
    EXPECT_EQ(queryAnsi(router, CU, kMail, "Wide Stationery Name"), "C:\\New.htm");
    EXPECT_EQ(seen.size(), 1);
}

// A server that starts while a batch is being prepared for the files: the save finds it
// just before replacing user.reg and leaves the file as it was.
TEST(RegistryRouter, AServerStartedDuringTheBatchStopsTheSave)
{
    TempPrefix tp;
    TmpDir tmp;
    prepare(tp.root());
    const QByteArray before = readAll(tp.root() + "/user.reg");
    RegistryRouter router(tp.root());
    FakeWineServer server(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
    {
        RegistryBatch batch(router);
        ASSERT_EQ(setAnsi(router, CU, kMail, "Stationery Name", RegType::Binary, "New.htm"), 0);
        server.hold(true);
    }
    const BatchOutcome outcome = router.batchOutcome();
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.reason.find("Wine started on the prefix"), std::string::npos) << outcome.reason;
    EXPECT_EQ(readAll(tp.root() + "/user.reg"), before);
    EXPECT_FALSE(QFile::exists(tp.root() + "/user.reg.quillbrook-tmp"));
}

// A 32-bit prefix needs the 32-bit helper; Wine marks such a prefix near the top of user.reg.
TEST(WineRegistry, TheHelperFitsThePrefix)
{
    TempPrefix tp;
    WineRegistry::Setup setup;
    setup.prefixRoot = tp.root();
    setup.helperDir = "/opt/helpers";
    WineRegistry wine(setup);
    EXPECT_EQ(wine.helperPath(), "/opt/helpers/quillbrook-winereg64.exe");
    writeAll(tp.root() + "/user.reg", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n");
    EXPECT_EQ(wine.helperPath(), "/opt/helpers/quillbrook-winereg32.exe");
}

// A request to end the program does not wait for a helper that has stopped answering.
TEST(WineRegistry, AWaitForTheHelperGivesWayToARequestToEnd)
{
    TempPrefix tp;
    QTemporaryDir bin;
    writeAll(bin.path() + "/quillbrook-winereg64.exe", "MZ");
    WineRegistry::Setup setup;
    setup.prefixRoot = tp.root();
    setup.wine = script(bin.path(), "wine-mute", "echo 'ready 2 4e4'; exec sleep 60");
    setup.helperDir = bin.path();
    setup.answerTimeoutMs = 60000;
    bool ending = false;
    setup.giveUp = [&] { return ending; };
    WineRegistry wine(setup);
    ASSERT_EQ(wine.connect(), std::nullopt);
    ending = true;
    RegHandle h = 0;
    EXPECT_EQ(wine.openKey(CU, "Identities", 0, RegAccess::QueryValue, &h), kWineUnreachable);
    EXPECT_TRUE(wine.failure().contains("asked to end")) << wine.failure().toStdString();
    EXPECT_FALSE(wine.connected());
}
