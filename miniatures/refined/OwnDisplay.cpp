#include "miniatures/refined/OwnDisplay.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qb {

namespace {

// One Xauthority entry that any display number and host match (FamilyWild): the server
// reads the cookie from it, and the toolkit, the engine and its sandbox find it through
// XAUTHORITY.
QByteArray authorityEntry(const QByteArray& cookie)
{
    QByteArray entry;
    auto counted = [&](const QByteArray& bytes) {
        entry.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff)).append(bytes);
    };
    entry.append(char(0xff)).append(char(0xff));
    counted({});
    counted({});
    counted("MIT-MAGIC-COOKIE-1");
    counted(cookie);
    return entry;
}

// Reads the display number Xvfb writes once it listens; -1 when it ends or takes longer
// than `ms`.
int readDisplayNumber(int fd, int ms)
{
    QByteArray text;
    const QDeadlineTimer until(ms);
    for (;;) {
        const qint64 left = until.remainingTime();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return -1;
        char chunk[16];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text.append(chunk, n);
        if (text.contains('\n')) {
            bool ok = false;
            const int number = text.trimmed().toInt(&ok);
            return ok ? number : -1;
        }
    }
}

} // namespace

bool OwnDisplay::start(const QString& folder, QString& error, bool keepMessages)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error = QStringLiteral("no display of its own: Xvfb is not installed");
        return false;
    }
    QByteArray cookie(16, '\0');
    if (::getrandom(cookie.data(), size_t(cookie.size()), 0) != cookie.size()) {
        error = QStringLiteral("no display of its own: no random cookie");
        return false;
    }
    const QString authority = folder + QStringLiteral("/Xauthority");
    QFile file(authority);
    if (!file.open(QIODevice::WriteOnly) || file.write(authorityEntry(cookie)) < 0 || !file.flush()) {
        error = QStringLiteral("no display of its own: its cookie could not be written");
        return false;
    }
    file.close();

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = QStringLiteral("no display of its own: no pipe");
        return false;
    }
    // Everything the child needs, made before it exists: between fork and exec it may only
    // make plain system calls.
    const QByteArray program = QFile::encodeName(xvfb), auth = QFile::encodeName(authority);
    const QByteArray fdText = QByteArray::number(ready[1]);
    // No XTEST (nothing here types), and no GLX: the engine draws without the graphics
    // card, and the server's software OpenGL alone would hold some 50 MB.
    const char* argv[] = {program.constData(), "-displayfd", fdText.constData(), "-auth", auth.constData(),
                          "-nolisten", "tcp", "-extension", "XTEST", "-extension", "GLX", "-screen", "0",
                          "1280x1024x24", "-nocursor", nullptr};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Ends when the helper does, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(ready[1], F_SETFD, 0);
        // Its own process group: a terminal's signals for the helper are not its own.
        ::setpgid(0, 0);
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            if (!keepMessages)
                ::dup2(null, 2); // its notes on keyboard maps and the like are of no use here
        }
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (child < 0) {
        ::close(ready[0]);
        error = QStringLiteral("no display of its own: could not start Xvfb");
        return false;
    }
    m_pid = child;
    const int number = readDisplayNumber(ready[0], 15000);
    ::close(ready[0]);
    if (number < 0) {
        error = QStringLiteral("no display of its own: Xvfb did not start");
        return false; // the destructor ends it
    }
    m_name = QStringLiteral(":%1").arg(number);
    qputenv("DISPLAY", m_name.toLatin1());
    qputenv("XAUTHORITY", auth);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("GDK_BACKEND", "x11");
    return true;
}

OwnDisplay::~OwnDisplay()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) != 0)
            break;
        ::usleep(10000);
    }
}

} // namespace qb
