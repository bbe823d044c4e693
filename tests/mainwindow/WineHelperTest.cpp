// Quillbrook on a prefix that a wineserver serves, with stand-ins for Wine's helper: one that
// never answers, and one that speaks the helper's protocol and can be killed in the middle
// of an apply. What must hold: the windows never wait for Wine, a click made while the
// helper starts waits for it under the busy pointer, and every click that writes nothing
// says why; the click after a lost helper starts a new one and applies.
#include "controls/webthumb/WebThumbCtl.h"
#include "grid/frmScroll.h"
#include "mainwindow/frmMain.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/MousePointer.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "tests/oesettings/WineServerFake.h"
#include "tests/support/FakeWine.h"
#include "tests/support/Waiting.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace qb;

namespace {

const QString kIdentity = QStringLiteral("{3F2A6C1E-8B4D-4E27-9C51-7A0D2B6E4F19}");
const QString kVersion = QStringLiteral("identities\\") + kIdentity.toLower() + QStringLiteral("\\software\\microsoft\\outlook express\\6.0");

// Wine's helper and its stand-ins take their time on a busy machine.
bool waitFor(const std::function<bool()>& done) { return qbtest::waitUntil(done, 20000); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString script(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

class WineHelper : public ::testing::Test {
protected:
    QTemporaryDir dir, tmp, bin;
    QString root;
    QByteArray oldTmp = qgetenv("TMPDIR");
    std::unique_ptr<qbtest::FakeWineServer> server;
    std::unique_ptr<qbtest::TestApp> app;

    void SetUp() override
    {
        root = dir.path() + QStringLiteral("/prefix");
        ASSERT_TRUE(qbtest::copyDemoPrefix(root));
        // Debian's Wine keeps its server folders below $TMPDIR.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        server = std::make_unique<qbtest::FakeWineServer>(root, qbtest::FakeWineServer::Layout::Debian, tmp.path());
        server->hold(true);
        QFile helper(bin.path() + QStringLiteral("/quillbrook-winereg64.exe"));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly) && helper.write("MZ") == 2);
    }
    void TearDown() override
    {
        app.reset();
        server.reset();
        qputenv("TMPDIR", oldTmp);
    }

    void start(const QString& wine, int startTimeoutMs)
    {
        app = std::make_unique<qbtest::TestApp>(root, dir.path() + QStringLiteral("/settings"), [&](QuillbrookApp::Options& o) {
            o.wine.wine = wine;
            o.wine.helperDir = bin.path();
            o.wine.startTimeoutMs = startTimeoutMs;
        });
    }
    // Wine's registry as fake-wine.py serves it: the demo's identity, its version 6.0 naming
    // a stationery, and both recent lists. Its file, named in FAKE_WINE_REGISTRY.
    QString fakeWineRegistry()
    {
        const auto sz = [](const QString& text) { return QJsonArray{text, 1, QString::fromLatin1(text.toLatin1().toHex())}; };
        QJsonObject reg;
        reg[QStringLiteral("80000001\\identities")] = QJsonObject{{QStringLiteral("last user id"), sz(kIdentity)}};
        reg[QStringLiteral("80000001\\") + kVersion + QStringLiteral("\\mail")] =
            QJsonObject{{QStringLiteral("wide stationery name"), sz(QStringLiteral("C:\\Old\\Old.htm"))}};
        reg[QStringLiteral("80000001\\") + kVersion + QStringLiteral("\\recent stationery list")] =
            QJsonObject{{QStringLiteral("file0"), sz(QStringLiteral("Old.htm"))}};
        reg[QStringLiteral("80000001\\") + kVersion + QStringLiteral("\\recent stationery wide list")] = QJsonObject{};
        const QString state = dir.path() + QStringLiteral("/wine-registry.json");
        QFile f(state);
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(reg).toJson()) <= 0)
            return {};
        qputenv("FAKE_WINE_REGISTRY", state.toLocal8Bit());
        return state;
    }
    static QString fakeWinePy() { return qEnvironmentVariable("QB_SOURCE_DIR") + QStringLiteral("/tests/mainwindow/fake-wine.py"); }
    QString wideStationery(const QString& state) const
    {
        const QJsonObject held = QJsonDocument::fromJson(readAll(state)).object();
        const QJsonObject mail = held[QStringLiteral("80000001\\") + kVersion + QStringLiteral("\\mail")].toObject();
        return QString::fromLatin1(QByteArray::fromHex(mail[QStringLiteral("wide stationery name")].toArray().at(2).toString().toLatin1()));
    }
    frmScroll* scroll() const { return (*app)->mainWindow()->existingScrollForm(); }
    WebThumbCtl* thumb(const QString& name) const
    {
        frmScroll* s = scroll();
        for (int k = 1; s && k <= s->thumbCount(); ++k)
            if (s->WebThumbCtl1(k)->toolTip().compare(name, Qt::CaseInsensitive) == 0)
                return s->WebThumbCtl1(k);
        return nullptr;
    }
};

} // namespace

// wine starts and never answers: the windows come up without waiting for it, showing the
// registry as Wine last saved it. A click waits under the busy pointer, and once the start
// limit has passed it says why nothing was written.
TEST_F(WineHelper, AWineThatNeverAnswersHoldsNeitherTheWindowsNorTheClick)
{
    // A start limit well beyond what the windows take to come up on a busy machine.
    start(script(bin.path(), "wine-hangs", "exec sleep 60"), 6000);
    const QByteArray before = readAll(root + QStringLiteral("/user.reg"));
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ASSERT_TRUE(m && m->isVisible() && scroll() && scroll()->isVisible());
    EXPECT_TRUE((*app)->registry().wineStarting()) << "the start of the windows waited for the helper";
    EXPECT_GT(scroll()->current(), 0) << "the current stationery, read from the files meanwhile";

    WebThumbCtl* t = thumb(QStringLiteral("Bamboo.htm"));
    ASSERT_TRUE(t);
    qbtest::StderrCapture err;
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_EQ(MousePointer::current(), MousePointer::Hourglass) << "the click waits for the helper";
    EXPECT_TRUE(app->messages->shown.isEmpty());

    ASSERT_TRUE(waitFor([&] { return !app->messages->shown.isEmpty(); }));
    QTest::qWait(50);
    ASSERT_EQ(app->messages->shown.size(), 1) << app->messages->shown.value(1).first.toStdString();
    const QString text = app->messages->shown[0].first;
    EXPECT_TRUE(text.contains(QStringLiteral("did not start within 6 s"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nothing was written"))) << text.toStdString();
    EXPECT_TRUE(err.text().contains(QStringLiteral("did not start within"))) << err.text().toStdString();
    EXPECT_EQ(MousePointer::current(), MousePointer::Default);
    EXPECT_EQ(app->shell->beeps, 0);
    EXPECT_EQ(readAll(root + QStringLiteral("/user.reg")), before);
}

// The helper is killed in the middle of an apply: the click says so. The next click starts a
// new helper and applies, and Wine holds the new stationery.
TEST_F(WineHelper, AHelperLostInAnApplyIsToldAndTheNextClickApplies)
{
    const QString state = fakeWineRegistry();
    ASSERT_FALSE(state.isEmpty());
    const QString dieOnce = dir.path() + QStringLiteral("/die-once");
    QFile(dieOnce).open(QIODevice::WriteOnly);
    qputenv("FAKE_WINE_DIE_AT", "3"); // after two of the five mail values
    qputenv("FAKE_WINE_DIE_ONCE", dieOnce.toLocal8Bit());

    start(fakeWinePy(), 20000);
    const QByteArray before = readAll(root + QStringLiteral("/user.reg"));
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ASSERT_TRUE(m);
    // Once the helper is up, the labels are read again, from Wine.
    ASSERT_TRUE(waitFor([&] { return m->Label1(0)->Caption() == QStringLiteral("1. Old"); })) << m->Label1(0)->Caption().toStdString();
    ASSERT_TRUE(app->messages->shown.isEmpty()) << app->messages->shown.value(0).first.toStdString();

    WebThumbCtl* t = thumb(QStringLiteral("Bamboo.htm"));
    ASSERT_TRUE(t);
    {
        qbtest::StderrCapture err;
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
        ASSERT_TRUE(waitFor([&] { return !app->messages->shown.isEmpty(); }));
        const QString text = app->messages->shown[0].first;
        EXPECT_TRUE(text.contains(QStringLiteral("in the middle of the apply"))) << text.toStdString();
        EXPECT_TRUE(err.text().contains(QStringLiteral("in the middle of the apply"))) << err.text().toStdString();
        EXPECT_EQ(app->shell->beeps, 0);
        EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. Old"));
        EXPECT_FALSE(QFile::exists(dieOnce)) << "the helper was not killed";
    }

    t = thumb(QStringLiteral("Bamboo.htm"));
    ASSERT_TRUE(t);
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
    ASSERT_TRUE(waitFor([&] { return app->shell->beeps == 1; })) << "the next click was lost";
    QTest::qWait(50);
    EXPECT_EQ(app->messages->shown.size(), 1) << app->messages->shown.value(1).first.toStdString();
    EXPECT_EQ(MousePointer::current(), MousePointer::Default);
    EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. Bamboo"));
    EXPECT_EQ(m->Label1(1)->Caption(), QStringLiteral("2. Old"));
    const QString wide = wideStationery(state);
    EXPECT_TRUE(wide.endsWith(QStringLiteral("\\Stationery\\Bamboo.htm"))) << wide.toStdString();
    const QJsonObject held = QJsonDocument::fromJson(readAll(state)).object();
    const QJsonObject mail = held[QStringLiteral("80000001\\") + kVersion + QStringLiteral("\\mail")].toObject();
    EXPECT_EQ(mail[QStringLiteral("compose use stationery")].toArray().at(2).toString(), QStringLiteral("01000000"));
    EXPECT_EQ(readAll(root + QStringLiteral("/user.reg")), before) << "the files are Wine's while it runs";

    // Killed between two clicks, with answers to key closes still owed: the next helper
    // owes none of them, and the click applies.
    QProcess find;
    find.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(QCoreApplication::applicationPid()),
                                         QStringLiteral("-f"), QStringLiteral("fake-wine")});
    ASSERT_TRUE(find.waitForFinished(10000));
    const qint64 helper = find.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    ::kill(pid_t(helper), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !(*app)->registry().wine().connected(); }));
    t = thumb(QStringLiteral("Bamboo.htm"));
    ASSERT_TRUE(t);
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
    ASSERT_TRUE(waitFor([&] { return app->shell->beeps == 2 || app->messages->shown.size() > 1; }));
    EXPECT_EQ(app->shell->beeps, 2) << app->messages->shown.last().first.toStdString();
    EXPECT_EQ(m->Label1(1)->Caption(), QStringLiteral("2. Bamboo"));
}

// Wine installed as Debian does, on a kernel that cannot run 32-bit programs, where
// Debian's `wine` itself fails for every prefix ("Exec format error"). A 64-bit prefix is
// reached through the 64-bit loader and a click applies; a 32-bit prefix is refused, and
// the message names the reason.
TEST_F(WineHelper, AKernelWithout32BitProgramsStillReachesA64BitPrefix)
{
    const QString state = fakeWineRegistry();
    ASSERT_FALSE(state.isEmpty());
    qbtest::ScopedEnv noDeath("FAKE_WINE_DIE_AT", "0");
    const qbtest::FakeWine fake(dir.path() + QStringLiteral("/wine"));
    fake.refuse32();
    const QString loaderSeen = dir.path() + QStringLiteral("/wineloader");
    qbtest::writeScript(fake.loader64(), "echo \"$WINELOADER\" > '" + loaderSeen.toLocal8Bit() + "'\nexec python3 '"
                                             + fakeWinePy().toLocal8Bit() + "'");
    qbtest::ScopedEnv path("PATH", fake.bin().toLocal8Bit() + ':' + qgetenv("PATH"));

    start(QString(), 20000); // the wine on PATH, as for a user
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ASSERT_TRUE(m);
    ASSERT_TRUE(waitFor([&] { return m->Label1(0)->Caption() == QStringLiteral("1. Old"); })) << m->Label1(0)->Caption().toStdString();
    WebThumbCtl* t = thumb(QStringLiteral("Bamboo.htm"));
    ASSERT_TRUE(t);
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
    ASSERT_TRUE(waitFor([&] { return app->shell->beeps == 1 || !app->messages->shown.isEmpty(); }));
    EXPECT_EQ(app->shell->beeps, 1) << app->messages->shown.value(0).first.toStdString();
    EXPECT_TRUE(wideStationery(state).endsWith(QStringLiteral("\\Stationery\\Bamboo.htm"))) << wideStationery(state).toStdString();
    EXPECT_EQ(readAll(loaderSeen).trimmed(), fake.loader64().toLocal8Bit()) << "WINELOADER, for what Wine starts itself";
    app.reset();

    // The same prefix made 32-bit.
    QByteArray reg = readAll(root + QStringLiteral("/user.reg"));
    ASSERT_TRUE(reg.contains("\n#arch=win64"));
    reg.replace("\n#arch=win64", "\n#arch=win32");
    QFile f(root + QStringLiteral("/user.reg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(reg) == reg.size());
    f.close();
    qbtest::StderrCapture err;
    start(QString(), 20000);
    (*app)->Main();
    // Wine holds the registry and cannot be reached: said once the windows are up (they
    // cannot read the stationery folder either), and again by an apply, which writes nothing.
    ASSERT_TRUE(waitFor([&] { return !app->messages->shown.isEmpty(); }));
    app->messages->shown.clear();
    EXPECT_FALSE((*app)->store().ApplyStationery(QStringLiteral("Bamboo.htm"), QStringLiteral("C:\\Bamboo.htm")));
    QCoreApplication::processEvents();
    ASSERT_EQ(app->messages->shown.size(), 1);
    const QString text = app->messages->shown[0].first;
    EXPECT_TRUE(text.contains(QStringLiteral("the kernel of this machine cannot run 32-bit programs"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Exec format error"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nothing was written"))) << text.toStdString();
    EXPECT_TRUE(err.text().contains(QStringLiteral("cannot run 32-bit programs"))) << err.text().toStdString();
    EXPECT_EQ(app->shell->beeps, 0);
    EXPECT_EQ(readAll(root + QStringLiteral("/user.reg")), reg);
}
