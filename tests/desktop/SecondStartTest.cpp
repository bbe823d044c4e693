// Starting Quillbrook again, as a user does from the menu while it runs somewhere under other
// windows: on the same prefix the running one comes to the front, active, and the new start
// ends; on another prefix a second Quillbrook starts; after the first was killed outright the
// next start is not stopped by what it left behind.
#include "tests/support/TempPrefix.h"
#include "tests/support/Waiting.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qbtest {
extern std::string g_display;
}

namespace {

using qbtest::waitUntil;

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

QStringList visibleWindows(const QString& title, qint64 pid = 0)
{
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title};
    if (pid)
        args = QStringList{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(pid), QStringLiteral("--name"), title};
    const QString out = xdotool(args);
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QString activeWindow() { return xdotool({QStringLiteral("getactivewindow")}); }

// The managed windows from bottom to top, as decimal ids like xdotool's.
QStringList stacking()
{
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                                       QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QStringList ids;
    for (const QString& hex : out.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << QString::number(hex.trimmed().toULongLong(nullptr, 16));
    return ids;
}

// "Normal" or "Iconic" (minimised), as the window manager keeps it.
QString wmState(const QString& window)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")})
        .section(QStringLiteral("window state: "), 1)
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

class SecondStart : public ::testing::Test {
protected:
    qbtest::TempPrefix dir;
    // Short, as a local socket's path must be; 0700 as a runtime folder is.
    QTemporaryDir runtime{QStringLiteral("/tmp/qb-run-XXXXXX")};
    std::vector<std::unique_ptr<QProcess>> programs;
    std::vector<qint64> othersStarted; // started by a running Quillbrook, not by the test

    void TearDown() override
    {
        for (const qint64 pid : othersStarted) {
            ::kill(pid_t(pid), SIGTERM);
            waitUntil([pid] { return qbtest::processEnded(pid); }, 10000);
        }
        for (auto& p : programs) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(p->processId()), SIGTERM);
            if (!p->waitForFinished(10000))
                p->kill();
        }
    }

    QString prefix(const QString& relative)
    {
        const QString to = dir.base() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(qbtest::copyDemoPrefix(to));
        return QFileInfo(to).canonicalFilePath();
    }

    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.base() + QStringLiteral("/xdg"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(qbtest::g_display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QUILLBROOK_PREFIX"));
        env.remove(QStringLiteral("WINEPREFIX"));
        return env;
    }

    QProcess* start(const QStringList& args, const QProcessEnvironment& env)
    {
        programs.push_back(std::make_unique<QProcess>());
        QProcess* p = programs.back().get();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(qEnvironmentVariable("QB_BINARY_DIR") + QStringLiteral("/app/quillbrook"), args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    QProcess* start(const QStringList& args) { return start(args, environment()); }

    // The window of that title once it shows (the splash closing meanwhile can fail a search).
    static QString windowOf(qint64 pid, const QString& title)
    {
        QString found;
        waitUntil([&] { return !(found = visibleWindows(title, pid).value(0)).isEmpty(); }, 20000);
        return found;
    }
    static QString mainWindowOf(qint64 pid) { return windowOf(pid, QStringLiteral("^Quillbrook v\\.")); }
};

const QString kMain = QStringLiteral("^Quillbrook v\\.");
const QString kThumbnails = QStringLiteral("^Click to set as stationery$");

} // namespace

// The user has gone on working in another window that covers Quillbrook, and starts it
// again (by another spelling of the same prefix): the running one's two windows come above
// that window, its main window is the active one, and no second Quillbrook stays. The same
// once its main window was minimised.
TEST_F(SecondStart, OnTheSamePrefixTheRunningOneComesToTheFrontActive)
{
    const QString a = prefix(QStringLiteral("a"));
    ASSERT_TRUE(QFile::link(a, dir.base() + QStringLiteral("/a-link")));
    QProcess* first = start({QStringLiteral("--prefix"), a});
    ASSERT_FALSE(mainWindowOf(first->processId()).isEmpty());
    ASSERT_FALSE(windowOf(first->processId(), kThumbnails).isEmpty());
    // Looked up afresh at every step: a window's X id can change while it starts.
    const auto main = [&] { return mainWindowOf(first->processId()); };
    const auto thumbnails = [&] { return windowOf(first->processId(), kThumbnails); };

    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    other.show();
    ASSERT_TRUE(waitUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
    // Quillbrook may still be placing its windows (and the splash closing): the other window
    // is raised until it stays on top, active.
    const QString otherId = QString::number(other.winId());
    ASSERT_TRUE(waitUntil([&] {
        other.raise();
        other.activateWindow();
        QTest::qWait(300);
        const QStringList order = stacking();
        return activeWindow() == otherId && order.indexOf(otherId) > order.indexOf(main()) &&
               order.indexOf(otherId) > order.indexOf(thumbnails());
    }));

    QProcess* second = start({QStringLiteral("--prefix"), dir.base() + QStringLiteral("/a-link/")});
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    EXPECT_TRUE(waitUntil([&] { return activeWindow() == main(); }, 5000)) << "active: " << activeWindow().toStdString();
    const QStringList order = stacking();
    EXPECT_GT(order.indexOf(main()), order.indexOf(otherId));
    EXPECT_GT(order.indexOf(thumbnails()), order.indexOf(otherId));
    EXPECT_EQ(visibleWindows(kMain), QStringList{main()});

    // Minimised by the user, it comes back as well.
    const QString minimised = main();
    xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), minimised});
    ASSERT_TRUE(waitUntil([&] { return wmState(minimised) == QLatin1String("Iconic"); }, 5000));
    QProcess* third = start({QStringLiteral("--prefix"), a});
    ASSERT_TRUE(third->waitForFinished(20000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return wmState(minimised) == QLatin1String("Normal") && activeWindow() == minimised; }, 5000))
        << wmState(minimised).toStdString();
}

TEST_F(SecondStart, OnAnotherPrefixASecondQuillbrookStarts)
{
    QProcess* first = start({QStringLiteral("--prefix"), prefix(QStringLiteral("a"))});
    ASSERT_FALSE(mainWindowOf(first->processId()).isEmpty());
    QProcess* second = start({QStringLiteral("--prefix"), prefix(QStringLiteral("b"))});
    ASSERT_FALSE(mainWindowOf(second->processId()).isEmpty());
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_TRUE(waitUntil([] { return visibleWindows(kMain).size() == 2; }, 5000)) << visibleWindows(kMain).join(QLatin1Char(' ')).toStdString();
}

// A crash leaves its socket behind; the lock went with the process, so the next start takes
// the prefix at once.
TEST_F(SecondStart, AfterTheFirstWasKilledTheNextStarts)
{
    const QString a = prefix(QStringLiteral("a"));
    QProcess* first = start({QStringLiteral("--prefix"), a});
    ASSERT_FALSE(mainWindowOf(first->processId()).isEmpty());
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_FALSE(QDir(runtime.path() + QStringLiteral("/quillbrook")).entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty())
        << "the killed one left no socket: this test would show nothing";

    QProcess* next = start({QStringLiteral("--prefix"), a});
    EXPECT_FALSE(mainWindowOf(next->processId()).isEmpty());
    EXPECT_EQ(next->state(), QProcess::Running);
}

// quillbrook --choose-prefix while one runs on the prefix picked before: the running one
// asks, and the other prefix picked there opens in a Quillbrook of its own.
TEST_F(SecondStart, ChoosePrefixIsAskedByTheRunningOne)
{
    const QString a = prefix(QStringLiteral("home/.local/share/bottles/bottles/Office"));
    const QString b = prefix(QStringLiteral("home/.PlayOnLinux/wineprefix/Mail"));
    const QString ini = dir.base() + QStringLiteral("/xdg/quillbrook/Quillbrook.ini");
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Prefix/Chosen"), a);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HOME"), dir.base() + QStringLiteral("/home"));

    QProcess* first = start({}, env);
    ASSERT_FALSE(mainWindowOf(first->processId()).isEmpty());
    QProcess* second = start({QStringLiteral("--choose-prefix")}, env);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);

    const QString chooser = windowOf(first->processId(), QStringLiteral("^Quillbrook: choose a Wine prefix$"));
    ASSERT_FALSE(chooser.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == chooser; }, 5000)) << "active: " << activeWindow().toStdString() << ", chooser " << chooser.toStdString();
    // The line of the other prefix, then Enter.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), chooser, QStringLiteral("key"),
             QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("End"), QStringLiteral("Return")});

    QString started;
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& w : visibleWindows(kMain))
            if (const QString pid = xdotool({QStringLiteral("getwindowpid"), w}); pid.toLongLong() != first->processId())
                started = pid;
        return !started.isEmpty();
    }, 20000));
    if (!started.isEmpty()) {
        othersStarted.push_back(started.toLongLong());
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(started));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        EXPECT_TRUE(cmdline.readAll().split('\0').contains(QFile::encodeName(b)));
    }
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Prefix/Chosen")).toString(), b);
    EXPECT_EQ(first->state(), QProcess::Running);
}
