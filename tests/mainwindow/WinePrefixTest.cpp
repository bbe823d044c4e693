// Quillbrook on a real Wine prefix while a real wineserver serves it: an apply goes into
// Wine's own registry, where the programs of the prefix see it at once and Wine's saves
// keep it; with Wine out of reach nothing is written and the user is told why.
// The prefix is made once per test run by wine-prefix.sh (WINEPREFIX, HOME set by ctest).
#include "platform/forms/FormLabel.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineLoader.h"
#include "platform/registry/WineRegistry.h"
#include "platform/registry/WineServer.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using namespace qb;

namespace {

const QString kId = QStringLiteral("{6E1B0F3A-52C4-4B8E-9A7D-0C3F2E8B1D45}");
const QString kVersion = QStringLiteral("Identities\\") + kId + QStringLiteral("\\Software\\Microsoft\\Outlook Express\\5.0");
const QString kLists[] = {QStringLiteral("Recent Stationery List"), QStringLiteral("Recent Stationery Wide List")};

QString prefixRoot() { return qEnvironmentVariable("WINEPREFIX"); }
// The run against a 32-bit prefix.
bool win32() { return qEnvironmentVariable("WINEARCH") == QLatin1String("win32"); }

// Wine as Quillbrook starts it for the run's prefix: on a machine that cannot run 32-bit
// programs, the 64-bit loader itself.
WineCommand wine() { return wineCommand(win32() ? WineArch::Win32 : WineArch::Win64); }

// Starts a program of Wine's (wine, wineserver) in the prefix.
void start(QProcess& p, const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (program == QLatin1String("wine")) {
        const WineCommand w = wine();
        w.addTo(env);
        p.setProgram(w.program);
    } else {
        p.setProgram(program);
    }
    p.setProcessEnvironment(env);
    p.setArguments(args);
    p.start();
}

// Runs a Wine tool in the prefix; its standard output, or nullopt when it failed.
std::optional<QString> run(const QString& program, const QStringList& args)
{
    QProcess p;
    start(p, program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// "name -> TYPE data" of one key, as `wine reg query` prints it.
QMap<QString, QString> wineQuery(const QString& key)
{
    QMap<QString, QString> out;
    const auto text = run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKCU\\") + key});
    for (const QString& line : text.value_or(QString()).split(QLatin1Char('\n'))) {
        const QStringList parts = line.trimmed().split(QStringLiteral("    "));
        if (line.startsWith(QStringLiteral("    ")) && parts.size() >= 2)
            out.insert(parts[0], parts.mid(1).join(QLatin1Char(' ')));
    }
    return out;
}

QByteArray utf16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }
QByteArray dword1() { return QByteArray("\x01\x00\x00\x00", 4); }

class WinePrefix : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_FALSE(prefixRoot().isEmpty()) << "WINEPREFIX is not set";
        // The reason comes from where the program finds it: wine32 missing, or a kernel that
        // cannot run 32-bit programs.
        if (const WineCommand w = wine(); win32() && !w.ok())
            GTEST_SKIP() << "Wine cannot run a 32-bit prefix (WINEARCH=win32) on this machine: " << w.problem.toStdString();
        ASSERT_TRUE(wine().ok()) << wine().problem.toStdString();
        ASSERT_TRUE(run(QStringLiteral("wineserver"), {QStringLiteral("-p")}));
        ASSERT_TRUE(waitFor([] { return findWineServer(prefixRoot()).has_value(); })) << "the wineserver did not start";
        ASSERT_NO_FATAL_FAILURE(importIdentity());
    }
    void TearDown() override { stopServer(); }

    // The identity with an old stationery and both lists full, put in through Wine.
    void importIdentity()
    {
        QString reg = QStringLiteral("REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Identities]\r\n\r\n"
                                     "[HKEY_CURRENT_USER\\Identities]\r\n\"Last User ID\"=\"%1\"\r\n\r\n")
                          .arg(kId);
        reg += QStringLiteral("[HKEY_CURRENT_USER\\%1\\Mail]\r\n\"Wide Stationery Name\"=\"C:\\\\Old\\\\Old.htm\"\r\n"
                              "\"Message Send HTML\"=dword:00000000\r\n\r\n")
                   .arg(kVersion);
        for (const QString& list : kLists) {
            reg += QStringLiteral("[HKEY_CURRENT_USER\\%1\\%2]\r\n").arg(kVersion, list);
            for (int i = 0; i < 10; ++i)
                reg += QStringLiteral("\"File%1\"=\"Old%1.htm\"\r\n").arg(i);
            reg += QStringLiteral("\r\n");
        }
        const QString file = dir.path() + QStringLiteral("/identity.reg");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(reg.toLatin1()) > 0);
        f.close();
        ASSERT_TRUE(run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("import"), file}));
    }

    void stopServer()
    {
        if (!findWineServer(prefixRoot()))
            return;
        run(QStringLiteral("wineserver"), {QStringLiteral("-k")});
        EXPECT_TRUE(waitFor([] { return !findWineServer(prefixRoot()); })) << "the wineserver did not end";
    }

    // The values of a key as Wine saved them in user.reg.
    QMap<QString, std::pair<std::uint32_t, QByteArray>> saved(const QString& leaf)
    {
        PrefixRegistry reg(prefixRoot() + QStringLiteral("/user.reg"), prefixRoot() + QStringLiteral("/system.reg"));
        QMap<QString, std::pair<std::uint32_t, QByteArray>> out;
        for (const auto& v : reg.values(Hive::CurrentUser, kVersion + QLatin1Char('\\') + leaf).value_or(std::vector<PrefixRegistry::ValueData>{}))
            out.insert(v.name, {v.type, v.data});
        return out;
    }

    static QString labels(frmMain* m)
    {
        QStringList out;
        for (int i = 0; i < 10; ++i)
            out << m->Label1(i)->Caption();
        return out.join(QLatin1Char('|'));
    }
};

} // namespace

TEST_F(WinePrefix, AnApplyIsSeenByWineAtOnceAndKeptWhenItSaves)
{
    {
        qbtest::TestApp app(prefixRoot(), dir.path() + QStringLiteral("/settings"));
        app->Main();
        frmMain* m = app->mainWindow();
        ASSERT_TRUE(m);
        // The windows do not wait for the helper: the labels are read again once it is up.
        QElapsedTimer waited;
        waited.start();
        while (m->Label1(0)->Caption() != QStringLiteral("1. Old0") && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. Old0")) << "the labels read through Wine";

        EXPECT_TRUE(app->store().ApplyStationery(QStringLiteral("Garden.htm"), QStringLiteral("C:\\Stat\\Garden.htm")));
        EXPECT_EQ(app.shell->beeps, 1);
        EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. Garden"));
        EXPECT_EQ(m->Label1(1)->Caption(), QStringLiteral("2. Old0"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(app.messages->shown.isEmpty()) << app.messages->shown.value(0).first.toStdString();

        // Wine's own tool, through the same server, sees it at once.
        const auto mail = wineQuery(kVersion + QStringLiteral("\\Mail"));
        EXPECT_EQ(mail.value(QStringLiteral("Wide Stationery Name")), QStringLiteral("REG_SZ C:\\Stat\\Garden.htm"));
        EXPECT_EQ(mail.value(QStringLiteral("Stationery Name")), QStringLiteral("REG_BINARY ") + QString::fromLatin1(QByteArray("Garden.htm").toHex().toUpper()));
        for (const char* name : {"Message Send HTML", "Send Pictures With Document", "Compose Use Stationery"})
            EXPECT_EQ(mail.value(QLatin1String(name)), QStringLiteral("REG_DWORD 0x1")) << name;
        const auto list = wineQuery(kVersion + QStringLiteral("\\Recent Stationery List"));
        EXPECT_EQ(list.value(QStringLiteral("File0")), QStringLiteral("REG_SZ Garden.htm"));
        EXPECT_EQ(list.value(QStringLiteral("File1")), QStringLiteral("REG_SZ Old0.htm"));
        EXPECT_EQ(list.value(QStringLiteral("File9")), QStringLiteral("REG_SZ Old8.htm"));
    }

    // Wine writes its registry when the server ends: the apply is in user.reg, stored as
    // the files would have it (texts without a terminating zero).
    stopServer();
    const auto mail = saved(QStringLiteral("Mail"));
    EXPECT_EQ(mail.value(QStringLiteral("Stationery Name")), std::make_pair(RegType::Binary, QByteArray("Garden.htm")));
    EXPECT_EQ(mail.value(QStringLiteral("Wide Stationery Name")), std::make_pair(RegType::Sz, utf16(QStringLiteral("C:\\Stat\\Garden.htm"))));
    for (const char* name : {"Message Send HTML", "Send Pictures With Document", "Compose Use Stationery"})
        EXPECT_EQ(mail.value(QLatin1String(name)), std::make_pair(RegType::Dword, dword1())) << name;
    for (const QString& leaf : kLists) {
        const auto list = saved(leaf);
        EXPECT_EQ(list.value(QStringLiteral("File0")).second, utf16(QStringLiteral("Garden.htm"))) << leaf.toStdString();
        for (int i = 1; i <= 9; ++i)
            EXPECT_EQ(list.value(QStringLiteral("File%1").arg(i)).second, utf16(QStringLiteral("Old%1.htm").arg(i - 1)))
                << leaf.toStdString() << " File" << i;
    }
}

// The helper's process of this prefix (Wine runs it apart from the start.exe that wine
// leaves as our child), by its command line and its WINEPREFIX; 0 when there is none.
static pid_t helperOf(const QString& prefix)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry)), env(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!entry.toLongLong() || !cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains("quillbrook-winereg"))
            continue;
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains("WINEPREFIX=" + QFile::encodeName(prefix)))
            return pid_t(entry.toLongLong());
    }
    return 0;
}

// The helper killed between two applies, as a user might: the next apply starts a new one
// and reaches Wine.
TEST_F(WinePrefix, AfterTheHelperIsKilledTheNextApplyStartsANewOne)
{
    qbtest::TestApp app(prefixRoot(), dir.path() + QStringLiteral("/settings"));
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(m);
    const auto events = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    };
    const auto applied = [&](const QString& name) {
        const int beeps = app.shell->beeps;
        app->applyStationery(name, QStringLiteral("C:\\Stat\\") + name);
        return events([&] { return app.shell->beeps > beeps || !app.messages->shown.isEmpty(); }) && app.shell->beeps > beeps;
    };
    ASSERT_TRUE(applied(QStringLiteral("Garden.htm"))) << app.messages->shown.value(0).first.toStdString();
    const pid_t helper = helperOf(prefixRoot());
    ASSERT_GT(helper, 0);
    ::kill(helper, SIGKILL);
    ASSERT_TRUE(events([&] { return !app->registry().wine().connected(); })) << "the helper's end was not seen";
    EXPECT_TRUE(applied(QStringLiteral("Sea.htm"))) << app.messages->shown.value(0).first.toStdString();
    EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. Sea"));
    EXPECT_EQ(wineQuery(kVersion + QStringLiteral("\\Mail")).value(QStringLiteral("Wide Stationery Name")),
              QStringLiteral("REG_SZ C:\\Stat\\Sea.htm"));
}

TEST_F(WinePrefix, WineOutOfReachWritesNothingAndTheUserIsTold)
{
    const auto wineBefore = wineQuery(kVersion + QStringLiteral("\\Mail"));
    ASSERT_EQ(wineBefore.value(QStringLiteral("Wide Stationery Name")), QStringLiteral("REG_SZ C:\\Old\\Old.htm"));
    {
        QTemporaryDir noHelpers;
        qbtest::TestApp app(prefixRoot(), dir.path() + QStringLiteral("/settings"), [&](qb::QuillbrookApp::Options& o) {
            o.wine.helperDir = noHelpers.path();
        });
        app->Main();
        frmMain* m = app->mainWindow();
        ASSERT_TRUE(m);
        QCoreApplication::processEvents();
        app.messages->shown.clear();
        const QString before = labels(m);

        EXPECT_FALSE(app->store().ApplyStationery(QStringLiteral("Garden.htm"), QStringLiteral("C:\\Stat\\Garden.htm")));
        QCoreApplication::processEvents();
        EXPECT_EQ(app.shell->beeps, 0);
        EXPECT_EQ(labels(m), before);
        ASSERT_EQ(app.messages->shown.size(), 1);
        const QString text = app.messages->shown[0].first;
        EXPECT_TRUE(text.contains(QStringLiteral("Wine is running on the prefix ") + prefixRoot())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("wineserver -k"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Nothing was written"))) << text.toStdString();
        EXPECT_EQ(app.messages->shown[0].second, QStringLiteral("Quillbrook"));
    }
    EXPECT_EQ(wineQuery(kVersion + QStringLiteral("\\Mail")), wineBefore);
    EXPECT_EQ(wineQuery(kVersion + QStringLiteral("\\Recent Stationery List")).value(QStringLiteral("File0")), QStringLiteral("REG_SZ Old0.htm"));
    stopServer();
    EXPECT_EQ(saved(QStringLiteral("Mail")).value(QStringLiteral("Wide Stationery Name")).second,
              utf16(QStringLiteral("C:\\Old\\Old.htm")).append(2, '\0'));
    EXPECT_FALSE(saved(QStringLiteral("Mail")).contains(QStringLiteral("Stationery Name")));
}

// The prefix is of the architecture the run asks for, and the helper is the one that fits
// it: a 32-bit prefix is served by the 32-bit helper.
TEST_F(WinePrefix, TheHelperIsTheOneForThePrefixsArchitecture)
{
    QFile f(prefixRoot() + QStringLiteral("/user.reg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(4096);
    EXPECT_EQ(head.contains("\n#arch=win32"), win32());
    WineRegistry::Setup setup;
    setup.prefixRoot = prefixRoot();
    WineRegistry wine(setup);
    EXPECT_TRUE(wine.helperPath().endsWith(win32() ? QStringLiteral("/quillbrook-winereg32.exe") : QStringLiteral("/quillbrook-winereg64.exe")))
        << wine.helperPath().toStdString();
    ASSERT_TRUE(QFileInfo(wine.helperPath()).isFile()) << "the MinGW cross compilers build it; scripts/setup installs them";
    ASSERT_EQ(wine.connect(), std::nullopt) << wine.failure().toStdString();
}

// The helper answers as Wine's registry functions do, status codes included.
TEST_F(WinePrefix, TheHelperAnswersWithWinesOwnStatusCodes)
{
    WineRegistry::Setup setup;
    setup.prefixRoot = prefixRoot();
    WineRegistry wine(setup);
    ASSERT_EQ(wine.connect(), std::nullopt);
    const std::string mail = (kVersion + QStringLiteral("\\Mail")).toStdString();
    RegHandle h = 0;
    EXPECT_EQ(wine.openKey(0, "Software", 0, RegAccess::QueryValue, &h), RegError::InvalidHandle);
    EXPECT_EQ(wine.openKey(Hive::CurrentUser, "No\\Such\\Key", 0, RegAccess::QueryValue, &h), RegError::FileNotFound);
    ASSERT_EQ(wine.openKey(Hive::CurrentUser, mail, 0, RegAccess::QueryValue | RegAccess::SetValue, &h), RegError::Success);

    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(wine.setValue(h, "Probe", RegType::Sz, abc, 3), RegError::Success);
    std::uint8_t buf[8];
    std::memset(buf, 0xcc, sizeof buf);
    std::uint32_t type = 0, size = 2;
    EXPECT_EQ(wine.queryValue(h, "Probe", &type, buf, &size), RegError::MoreData);
    EXPECT_EQ(size, 3u);
    size = sizeof buf;
    EXPECT_EQ(wine.queryValue(h, "probe", &type, buf, &size), RegError::Success);
    EXPECT_EQ(type, RegType::Sz);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 4), QByteArray("abc\xcc")) << "stored without a zero, the rest untouched";
    EXPECT_EQ(wine.queryValue(h, "Missing", &type, buf, &size), RegError::FileNotFound);
    std::uint32_t longest = 0;
    EXPECT_EQ(wine.queryInfoKey(h, &longest), RegError::Success);
    EXPECT_GE(longest, 3u);

    EXPECT_EQ(wine.closeKey(h), RegError::Success);
    EXPECT_EQ(wine.closeKey(h), RegError::InvalidHandle);
    EXPECT_EQ(wine.queryValue(h, "Probe", &type, buf, &size), RegError::InvalidHandle);
}

// Texts cross in the prefix's code page, converted by the helper itself: Wine's own ANSI
// functions would use the code page of the locale the helper runs in (here C, Windows-1252).
TEST_F(WinePrefix, TextsCrossInTheCodePageGivenNotTheLocales)
{
    WineRegistry::Setup setup;
    setup.prefixRoot = prefixRoot();
    setup.codePage = 1251;
    const std::string mail = (kVersion + QStringLiteral("\\Mail")).toStdString();
    const std::string cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2.htm"; // in Windows-1251
    {
        WineRegistry wine(setup);
        ASSERT_EQ(wine.connect(), std::nullopt);
        RegHandle h = 0;
        ASSERT_EQ(wine.openKey(Hive::CurrentUser, mail, 0, RegAccess::QueryValue | RegAccess::SetValue, &h), 0);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(cyrillic.data());
        EXPECT_EQ(wine.setValue(h, "Wide Stationery Name", RegType::Sz, bytes, std::uint32_t(cyrillic.size())), 0);
        char buf[64];
        std::uint32_t type = 0, size = sizeof buf;
        EXPECT_EQ(wine.queryValue(h, "Wide Stationery Name", &type, reinterpret_cast<std::uint8_t*>(buf), &size), 0);
        EXPECT_EQ(std::string(buf, size), cyrillic);
        wine.closeKey(h);
    }
    stopServer();
    EXPECT_EQ(saved(QStringLiteral("Mail")).value(QStringLiteral("Wide Stationery Name")).second,
              utf16(QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442.htm")));
}

namespace {

struct ToolResult {
    int status = -1;
    QString out, err;
};

// quillbrook-reg on the prefix, as a user scripts it.
ToolResult regTool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLBROOK_PREFIX"), prefixRoot());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QB_BINARY_DIR") + QStringLiteral("/tools/reg/quillbrook-reg"), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        ADD_FAILURE() << "quillbrook-reg " << args.join(' ').toStdString() << " did not end";
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The exit status of `wine reg query KEY`.
int wineQueryStatus(const QString& key)
{
    QProcess p;
    start(p, QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKCU\\") + key});
    p.waitForFinished(120000);
    return p.exitCode();
}

} // namespace

// quillbrook-reg scripts the registry of a running prefix: what it adds Wine's own reg sees
// at once, what it deletes is gone there, and Wine keeps the result when it saves.
TEST_F(WinePrefix, QuillbrookRegWorksThroughTheRunningWine)
{
    const QString key = QStringLiteral("Software\\QuillbrookLive");
    const auto ok = [](const ToolResult& r, const char* what) {
        EXPECT_EQ(r.status, 0) << what << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("ERROR"))) << what << ": " << r.err.toStdString();
    };
    ok(regTool({"add", "HKCU\\" + key, "/v", "Text", "/d", "hello", "/f"}), "add a text");
    ok(regTool({"add", "HKCU\\" + key + "\\Sub", "/v", "Number", "/t", "REG_DWORD", "/d", "7", "/f"}), "add a key and a number");
    ok(regTool({"add", "HKCU\\" + key, "/v", "Gone", "/d", "soon", "/f"}), "add another text");
    // Seen at once by Wine's own tool, through the same server.
    EXPECT_EQ(wineQuery(key).value(QStringLiteral("Text")), QStringLiteral("REG_SZ hello"));
    EXPECT_EQ(wineQuery(key + "\\Sub").value(QStringLiteral("Number")), QStringLiteral("REG_DWORD 0x7"));

    const ToolResult q = regTool({"query", "HKCU\\" + key, "/s"});
    ok(q, "query");
    EXPECT_TRUE(q.out.contains(QStringLiteral("    Text    REG_SZ    hello\n"))) << q.out.toStdString();
    EXPECT_TRUE(q.out.contains(QStringLiteral("HKEY_CURRENT_USER\\") + key + QStringLiteral("\\Sub\n"))) << q.out.toStdString();
    EXPECT_TRUE(q.out.contains(QStringLiteral("    Number    REG_DWORD    0x7\n"))) << q.out.toStdString();

    const QString exported = dir.path() + QStringLiteral("/live.reg");
    ok(regTool({"export", "HKCU\\" + key, exported, "/y"}), "export");
    QFile e(exported);
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    const QByteArray raw = e.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("\"Text\"=\"hello\""))) << text.toStdString();

    const QString import = dir.path() + QStringLiteral("/add.reg");
    QFile i(import);
    ASSERT_TRUE(i.open(QIODevice::WriteOnly));
    i.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\QuillbrookLive]\r\n\"Imported\"=\"yes\"\r\n\r\n");
    i.close();
    ok(regTool({"import", import}), "import");
    ok(regTool({"delete", "HKCU\\" + key + "\\Sub", "/f"}), "delete a key");
    ok(regTool({"delete", "HKCU\\" + key, "/v", "Gone", "/f"}), "delete a value");
    const auto live = wineQuery(key);
    EXPECT_EQ(live.value(QStringLiteral("Imported")), QStringLiteral("REG_SZ yes"));
    EXPECT_FALSE(live.contains(QStringLiteral("Gone")));
    EXPECT_NE(wineQueryStatus(key + "\\Sub"), 0) << "the deleted key is gone from Wine";

    // Kept when Wine saves its registry as the server ends.
    stopServer();
    PrefixRegistry reg(prefixRoot() + QStringLiteral("/user.reg"), prefixRoot() + QStringLiteral("/system.reg"));
    QMap<QString, QByteArray> saved;
    for (const auto& v : reg.values(Hive::CurrentUser, key).value_or(std::vector<PrefixRegistry::ValueData>{}))
        saved.insert(v.name, v.data);
    EXPECT_EQ(saved.value(QStringLiteral("Text")), utf16(QStringLiteral("hello")).append(2, '\0'));
    EXPECT_EQ(saved.value(QStringLiteral("Imported")), utf16(QStringLiteral("yes")).append(2, '\0'));
    EXPECT_FALSE(saved.contains(QStringLiteral("Gone")));
    EXPECT_FALSE(reg.keyPath(Hive::CurrentUser, key + "\\Sub"));
}
