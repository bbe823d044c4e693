/*
 * Runs a headless Wayland compositor, mutter or weston and optionally with XWayland, for tests to
 * show programs on, and tears it down with everything it spawned. The constructor checks for the
 * executables and makes the runtime folder private. It then starts the compositor as leader of its
 * own process group and waits for its socket and, if asked, for an X display; any failure is kept
 * as text in m_problem rather than thrown. sessionEnvironment gives child programs the variables
 * that reach this compositor, using the socket name and the X display and authority found at
 * start. The destructor signals the whole group.
 */
#include "tests/desktop/Compositor.h"
#include "tests/desktop/ProgramOnDisplay.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace qbtest {

namespace {

// Limit in milliseconds on each wait below: the socket, and the search for XWayland with its first
// connection.
constexpr int kStartMs = 30000;

// The process group of a running process, from /proc; -1 when it is gone.
qint64 groupOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or ')', so fields are split after the last
    // ')' and its following space; from there, index 2 is the group.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' '); // state, ppid, pgrp, ...
    return fields.size() > 2 ? fields[2].toLongLong() : -1;
}

} // namespace

Compositor::Compositor(Kind kind, bool xwayland, int width, int height) : m_kind(kind)
{
    const QString program = kind == Kind::Mutter ? QStringLiteral("mutter") : QStringLiteral("weston");
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_problem = program + QStringLiteral(" is not installed (scripts/setup test installs it)");
        return;
    }
    if (xwayland && QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
        m_problem = QStringLiteral("Xwayland is not installed (scripts/setup test installs it)");
        return;
    }
    if (!m_runtime.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    ::chmod(m_runtime.path().toLocal8Bit().constData(), 0700);
    // The X servers' shared socket folder is world-writable with the sticky bit; made by an X
    // server running under a umask, it may lack that, and mutter then starts no XWayland.
    struct stat x11 {};
    if (xwayland && ::stat("/tmp/.X11-unix", &x11) == 0 && !(x11.st_mode & S_IWOTH)
        && ::chmod("/tmp/.X11-unix", 01777) != 0) {
        m_problem = QStringLiteral("/tmp/.X11-unix is not writable by all, and cannot be made so");
        return;
    }
    // Named after this test process; waitForWayland looks for this name inside the private runtime
    // folder.
    m_socket = QStringLiteral("qb-wayland-%1").arg(QCoreApplication::applicationPid());
    m_log = m_runtime.path() + QStringLiteral("/compositor.log");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Outer display, bus and platform variables are removed so the compositor cannot attach to the
    // calling desktop or its bus; XDG_RUNTIME_DIR points it at the private folder.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    QStringList args;
    QString command;
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    if (kind == Kind::Mutter) {
        // mutter serves its settings on the session bus: a bus of its own.
        command = QStringLiteral("dbus-run-session");
        args << QStringLiteral("--") << program << QStringLiteral("--wayland") << QStringLiteral("--headless")
             << QStringLiteral("--virtual-monitor") << size << QStringLiteral("--wayland-display") << m_socket;
        if (!xwayland)
            args << QStringLiteral("--no-x11");
    } else {
        command = program;
        args << QStringLiteral("--backend=headless-backend.so") << QStringLiteral("--width=%1").arg(width)
             << QStringLiteral("--height=%1").arg(height) << QStringLiteral("--socket=") + m_socket
             << QStringLiteral("--idle-time=0") << QStringLiteral("--log=") + m_log;
        if (xwayland)
            args << QStringLiteral("--xwayland");
    }
    m_process.setProcessEnvironment(env);
    m_process.setStandardOutputFile(m_log + QStringLiteral(".out"));
    m_process.setStandardErrorFile(m_log + QStringLiteral(".err"));
    // A group of its own, so that XWayland and the bus end with it and nothing else does.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process.start(command, args);
    if (!m_process.waitForStarted()) {
        m_problem = program + QStringLiteral(" did not start");
        return;
    }
    if (!waitForWayland()) {
        QFile err(m_log + QStringLiteral(".err"));
        err.open(QIODevice::ReadOnly);
        // The last 600 bytes of the compositor's standard error go into the message.
        m_problem = program + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(err.readAll().right(600));
        return;
    }
    if (xwayland && !findXWayland()) {
        m_problem = program + QStringLiteral(" started no XWayland");
        return;
    }
}

Compositor::~Compositor()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // After setpgid(0, 0) the child's pid is its group id, so a negative pid reaches every member,
    // XWayland and mutter's bus included.
    const qint64 group = m_process.processId();
    ::kill(pid_t(-group), SIGTERM);
    // A group still running 5 s after SIGTERM gets SIGKILL; afterwards signal 0 polls for any
    // remaining member for at most 50 x 20 ms = 1 s, and a final SIGKILL goes out either way.
    if (!m_process.waitForFinished(5000)) {
        ::kill(pid_t(-group), SIGKILL);
        m_process.waitForFinished(5000);
    }
    // XWayland may outlive its compositor for a moment.
    for (int i = 0; i < 50 && ::kill(pid_t(-group), 0) == 0; ++i)
        QThread::msleep(20);
    ::kill(pid_t(-group), SIGKILL);
}

// Polls every 50 ms for the socket file; gives up after kStartMs or as soon as the compositor
// process stops running.
bool Compositor::waitForWayland()
{
    const QString socket = m_runtime.path() + QLatin1Char('/') + m_socket;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_process.state() == QProcess::Running) {
        if (QFileInfo::exists(socket))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool Compositor::findXWayland()
{
    // The Xwayland process of this compositor's group names its display first.
    const qint64 group = m_process.processId();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_process.state() == QProcess::Running) {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (!pid.front().isDigit() || groupOf(pid.toLongLong()) != group)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            // cmdline holds NUL-separated arguments; a match needs the program path to end in
            // Xwayland and the first argument to be a display name starting with ':'.
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() < 2 || !args[0].endsWith("Xwayland") || !args[1].startsWith(':'))
                continue;
            m_xDisplay = QString::fromLatin1(args[1]);
            // The file after -auth, when given, later becomes XAUTHORITY in sessionEnvironment.
            const qsizetype auth = args.indexOf("-auth");
            if (auth >= 0 && auth + 1 < args.size())
                m_xAuthority = QString::fromLocal8Bit(args[auth + 1]);
            // Ready once it takes a connection.
            while (t.elapsed() < kStartMs) {
                if (XServer(m_xDisplay, m_xAuthority).ok())
                    return true;
                QThread::msleep(100);
            }
            return false;
        }
        // weston listens on the display itself and starts XWayland at the first connection.
        if (m_kind == Kind::Weston)
            for (const QString& lock : QDir(QStringLiteral("/tmp")).entryList({QStringLiteral(".X*-lock")}, QDir::Files | QDir::Hidden)) {
                QFile f(QStringLiteral("/tmp/") + lock);
                // The lock holds the owner's pid as text, which must be the group id; the display
                // number is the name without ".X" and "-lock", so ".X12-lock" (9 characters) gives
                // mid(2, 2) = "12" and ":12". No authority file is found on this path.
                if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toLongLong() == group) {
                    m_xDisplay = QLatin1Char(':') + lock.mid(2, lock.size() - 7);
                    return true;
                }
            }
        QThread::msleep(100);
    }
    return false;
}

// Builds the environment for a program shown on this compositor: outer display, Qt scaling and
// font-DPI variables are dropped, Wayland points at this socket, and DISPLAY and XAUTHORITY are
// set only when findXWayland found them.
QProcessEnvironment Compositor::sessionEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_FONT_DPI"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    if (!m_xDisplay.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    if (!m_xAuthority.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    return env;
}

} // namespace qbtest
