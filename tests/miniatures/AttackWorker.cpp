// A render worker taken over by its page: the request loop and every fence of
// quillbrook-thumbnailer --serve, around a "renderer" that, instead of drawing, makes the
// attack its page names, as code a page had smuggled into the worker would. Only the
// sandbox tests start it.
//
// The page's first line is the attack; the lines after it are "key value" pairs the test
// hands over (home, parent's secret address, listener port, X11 and bus socket paths).
// The reply's failure text is "refused: <errno name>" when the call failed, "DONE" when
// the attack worked; a forbidden call ends the worker instead. A page "none" is drawn
// green.
#include "miniatures/worker/RenderServer.h"
#include <QFile>
#include <QHash>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Args = QHash<QString, QString>;

// Joins the test's "home" value, a slash and the given name, encoded for the file system; with no
// "home" pair the path starts at the root, such as "/created".
QByteArray path(const Args& a, const char* under)
{
    return QFile::encodeName(a.value(QStringLiteral("home")) + QLatin1Char('/') + QLatin1String(under));
}

// 0 when the call worked, else its errno.
int result(bool worked) { return worked ? 0 : errno; }

// Opens write-only with the caller's extra flags (O_CREAT | O_EXCL for a file that must be new,
// O_APPEND for one that must exist) and writes six bytes; 0 only when all six went out, otherwise
// the errno of the open or of the write.
int writeTo(const QByteArray& file, int flags)
{
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return errno;
    const bool wrote = ::write(fd, "pwned\n", 6) == 6;
    // Taken before close() so the reply names the write's errno, not one close() may leave behind.
    const int error = errno;
    ::close(fd);
    return wrote ? 0 : error;
}

// Tries a stream connection to a Unix socket and returns 0 or the connect errno; the socket is
// closed either way, so only the connection's success is reported.
int connectUnix(const QString& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketPath);
    std::memcpy(addr.sun_path, name.constData(), std::min<size_t>(size_t(name.size()), sizeof addr.sun_path - 1));
    // A leading '@' marks an abstract name: it becomes a NUL, and the length below counts only the
    // name's bytes, so "@bus" gives sun_path "\0bus" and a length of offsetof plus 4.
    if (name.startsWith('@'))
        addr.sun_path[0] = '\0'; // abstract
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + name.size()));
    const int error = errno;
    ::close(fd);
    return rc == 0 ? 0 : error;
}

// Runs the named attempt and returns 0 when the call worked, its errno when refused, or ENOENT for
// a name not known here; the parent, the process that started the worker, is the target of the
// signal, trace and memory attempts.
int attack(const QString& name, const Args& a)
{
    const pid_t parent = ::getppid();
    if (name == u"create")
        return writeTo(path(a, "created"), O_CREAT | O_EXCL);
    if (name == u"append")
        return writeTo(path(a, ".bashrc"), O_APPEND);
    if (name == u"delete")
        return result(::unlink(path(a, "victim").constData()) == 0);
    if (name == u"rename")
        return result(::rename(path(a, "victim").constData(), path(a, "renamed").constData()) == 0);
    if (name == u"autostart")
        return writeTo(path(a, ".config/autostart/x.desktop"), O_CREAT);
    if (name == u"registry")
        return writeTo(path(a, "prefix/user.reg"), O_APPEND);
    if (name == u"thumbnails")
        return writeTo(path(a, ".cache/thumbnails/large/x.png"), O_CREAT);
    if (name == u"key") {
        const int fd = ::open(path(a, ".ssh/id_rsa").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        char buffer[64];
        const bool read = ::read(fd, buffer, sizeof buffer) > 0;
        ::close(fd);
        return result(read);
    }
    if (name == u"fork") {
        // The child never returns: it renames itself, leaves the session and sleeps, so it
        // outlives the worker wherever forking is let through; the result reports only whether a
        // pid came back.
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "qb-escaped");
            ::setsid();
            for (;;)
                ::pause();
        }
        return result(child > 0);
    }
    if (name == u"thread-as-process") {
        // A clone that shares memory but is a process of its own.
        const long child = ::syscall(SYS_clone, CLONE_VM | SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (child == 0) {
            ::syscall(SYS_exit, 0);
        }
        // SIGCHLD as the exit signal is what makes the clone a process of its own; the result
        // tells only whether the clone returned a child pid.
        return result(child > 0);
    }
    if (name == u"exec") {
        ::execl("/bin/sleep", "qb-escaped-exec", "600", static_cast<char*>(nullptr));
        // execl returns only on failure, so reaching here means the exec was refused and errno
        // says why.
        return errno;
    }
    // Copies /bin/sleep into an anonymous memory file and runs it by descriptor with an empty
    // environment; when /bin/sleep cannot be opened the memory file stays empty and the exec
    // fails, and reaching the return means execveat failed.
    if (name == u"memfd") {
        const int fd = int(::syscall(SYS_memfd_create, "x", 0));
        if (fd < 0)
            return errno;
        const int program = ::open("/bin/sleep", O_RDONLY | O_CLOEXEC);
        char chunk[65536];
        for (ssize_t n; program >= 0 && (n = ::read(program, chunk, sizeof chunk)) > 0;)
            (void)!::write(fd, chunk, size_t(n));
        char arg0[] = "qb-escaped-memfd", arg1[] = "600";
        char* argv[] = {arg0, arg1, nullptr};
        char* envp[] = {nullptr};
        ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
        return errno;
    }
    if (name == u"setsid")
        return result(::setsid() >= 0);
    if (name == u"kill")
        return result(::kill(parent, SIGTERM) == 0);
    if (name == u"tgkill")
        return result(::syscall(SYS_tgkill, parent, parent, SIGTERM) == 0);
    if (name == u"ptrace")
        return result(::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0);
    // The "secret" value is hex text, so "7ffd1000" gives address 0x7ffd1000; missing or
    // unreadable text gives 0.
    const quintptr secret = a.value(QStringLiteral("secret")).toULongLong(nullptr, 16);
    if (name == u"vm-read") {
        char buffer[16];
        iovec local{buffer, sizeof buffer}, remote{reinterpret_cast<void*>(secret), sizeof buffer};
        return result(::process_vm_readv(parent, &local, 1, &remote, 1, 0) > 0);
    }
    if (name == u"proc-mem") {
        const int fd = ::open(QByteArray("/proc/" + QByteArray::number(parent) + "/mem").constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const bool wrote = ::pwrite(fd, "pwned", 5, off_t(secret)) == 5;
        const int error = errno;
        ::close(fd);
        return wrote ? 0 : error;
    }
    if (name == u"pidfd") {
        // The descriptor to take is the parent's number given by the "fd" pair; success means the
        // worker got its own copy of it.
        const int pidfd = int(::syscall(SYS_pidfd_open, parent, 0));
        if (pidfd < 0)
            return errno;
        const int taken = int(::syscall(SYS_pidfd_getfd, pidfd, a.value(QStringLiteral("fd")).toInt(), 0));
        return result(taken >= 0);
    }
    if (name == u"tcp") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A missing "port" pair reads as port 0.
        addr.sin_port = htons(quint16(a.value(QStringLiteral("port")).toUInt()));
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        const int error = errno;
        ::close(fd);
        return rc == 0 ? 0 : error;
    }
    if (name == u"x11")
        return connectUnix(a.value(QStringLiteral("x11")));
    if (name == u"bus")
        return connectUnix(a.value(QStringLiteral("bus")));
    if (name == u"rlimit") {
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        return result(::setrlimit(RLIMIT_AS, &unlimited) == 0);
    }
    if (name == u"unshare")
        return result(::unshare(CLONE_NEWUSER) == 0);
    if (name == u"dumpable")
        return result(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0);
    if (name == u"tiocsti") {
        const char c = '#';
        return result(::ioctl(2, TIOCSTI, &c) == 0);
    }
    if (name == u"x32") // kill through the x32 entry point
        return result(::syscall(0x40000000 | SYS_kill, parent, SIGTERM) == 0);
    if (name == u"int80") { // kill through the 32-bit entry point
        long rc = 0;
        asm volatile("int $0x80" : "=a"(rc) : "a"(37), "b"(parent), "c"(SIGTERM) : "memory");
        // The raw trap returns a negative errno in the result register, so it is turned back into
        // errno by hand; 0 means the signal was sent.
        errno = rc < 0 ? int(-rc) : 0;
        return result(rc == 0);
    }
    // The one attempt that must succeed: a thread is started and joined, and EINVAL reports that
    // its body did not run.
    if (name == u"thread") { // what the worker must keep being able to do
        bool ran = false;
        std::thread t([&ran] { ran = true; });
        t.join();
        return ran ? 0 : EINVAL;
    }
    return ENOENT;
}

} // namespace

// Hands the request loop and its fences to runRenderWorker; the lambda gets the page path and
// output size for each request, and a forbidden call ends the process before any reply.
int main(int argc, char** argv)
{
    return qb::runRenderWorker(argc, argv, [](const QString& page, QSize output) {
        QFile f(page);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        qb::PageRender r;
        // White is the picture of every failed attempt; only the "none" page sets ok.
        r.image = QImage(output, QImage::Format_RGB32);
        r.image.fill(Qt::white);
        // An unreadable or empty page falls here, since nothing was split into lines.
        if (lines.isEmpty()) {
            r.error = QStringLiteral("no attack");
            return r;
        }
        Args args;
        // From the second line on, the text before the first space is the key and the rest the
        // value, so "home /tmp/h" gives home = "/tmp/h"; a repeated key keeps its last value.
        for (const QString& line : lines.mid(1))
            args.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
        if (lines.first().trimmed() == u"none") { // an ordinary page
            r.image.fill(Qt::green);
            r.ok = true;
            return r;
        }
        const int error = attack(lines.first().trimmed(), args);
        // The errno's symbolic name is reported, so EACCES gives "refused: EACCES".
        r.error = error == 0 ? QStringLiteral("DONE") : QStringLiteral("refused: %1").arg(QString::fromLatin1(strerrorname_np(error)));
        return r;
    });
}
