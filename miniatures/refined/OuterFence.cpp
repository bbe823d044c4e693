#include "miniatures/refined/OuterFence.h"
#include "miniatures/worker/FileFence.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <seccomp.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qb::outerfence {

namespace {

// What programs need of /etc: the linker's cache, fonts, users and groups (the toolkit asks
// for the user's name), the time zone, the engine's MIME types. Not the whole of it: it
// holds keys and passwords that only root may read, and tests run as root.
const char* const kEtc[] = {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/fonts", "/etc/passwd",
                            "/etc/group", "/etc/nsswitch.conf", "/etc/localtime", "/etc/mime.types",
                            "/etc/xdg", "/etc/gtk-3.0", "/etc/alternatives", "/etc/machine-id", "/etc/X11"};

// Calls no process of the tree makes for drawing, and which a page that took one over
// would use to get at the rest of the machine.
const int kRefused[] = {
    SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(process_madvise),
    SCMP_SYS(pidfd_getfd), SCMP_SYS(kcmp), SCMP_SYS(unshare), SCMP_SYS(setns),
    SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(open_tree),
    SCMP_SYS(move_mount), SCMP_SYS(fsopen), SCMP_SYS(fsmount), SCMP_SYS(fsconfig), SCMP_SYS(fspick),
    SCMP_SYS(mount_setattr), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter),
    SCMP_SYS(io_uring_register), SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(init_module),
    SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(name_to_handle_at), SCMP_SYS(open_by_handle_at),
    SCMP_SYS(acct), SCMP_SYS(swapon), SCMP_SYS(swapoff), SCMP_SYS(syslog), SCMP_SYS(quotactl),
};

int buildRules(scmp_filter_ctx ctx)
{
    int rc = 0;
    auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        if (rc == 0)
            rc = seccomp_rule_add_array(ctx, action, call, unsigned(args.size()), args.begin());
    };
    for (const int call : kRefused)
        rule(SCMP_ACT_ERRNO(EPERM), call);
    // A process of the tree may start others (the helper its display server and engine, the
    // engine its web and network processes), never in namespaces of their own.
    for (const scmp_datum_t flag : std::initializer_list<scmp_datum_t>{CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                                                       CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWTIME})
        rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)});
    // clone3 keeps its flags where a filter cannot read them: the C library falls back to clone.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    // Unix sockets only: there is no network inside, and nothing else to talk to.
    rule(SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), {SCMP_A0(SCMP_CMP_NE, AF_UNIX)});
    // No typing into the terminal the tree may have been started from.
    for (const scmp_datum_t request : {scmp_datum_t(TIOCSTI), scmp_datum_t(TIOCLINUX)})
        rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request)});
    // Not dumpable stays so: a process may give up being traceable, never take it back.
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_DUMPABLE), SCMP_A1(SCMP_CMP_NE, 0)});
    for (const scmp_datum_t option : {scmp_datum_t(PR_SET_MM), scmp_datum_t(PR_SET_PTRACER)})
        rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, option)});
    return rc;
}

QString bwrapProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("bwrap"));
}

// Links resolved; empty when the path is not there.
QString real(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

void readOnly(QStringList& args, const QString& path)
{
    const QString target = real(path);
    if (target.isEmpty())
        return;
    args << QStringLiteral("--ro-bind") << target << target;
    // Reached through a link too (a prefix's drive letters are links), the same place.
    const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (given != target)
        args << QStringLiteral("--ro-bind") << target << given;
}

// Runs bwrap with `args`; an empty string when it ran its command and that ended well, else
// what bwrap said.
QString trial(const QString& program, const QStringList& args)
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (rc != 0) {
        ::close(err[0]);
        return QString::fromLocal8Bit(std::strerror(rc));
    }
    QByteArray said;
    char chunk[512];
    for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) != 0;)
        if (n > 0 && said.size() < 4096)
            said.append(chunk, n);
        else if (n < 0 && errno != EINTR)
            break;
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    const QString text = QString::fromLocal8Bit(said).trimmed();
    return text.isEmpty() ? QStringLiteral("bwrap ended with status %1").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                          : text;
}

} // namespace

bool inside()
{
    const bool set = qEnvironmentVariableIsSet(kInsideVariable);
    qunsetenv(kInsideVariable);
    return set;
}

QStringList bwrapArguments(const Plan& plan, int filterFd)
{
    QStringList a = {
        QStringLiteral("--unshare-user"), QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-net"),
        QStringLiteral("--unshare-ipc"), QStringLiteral("--unshare-uts"), QStringLiteral("--unshare-cgroup-try"),
        QStringLiteral("--disable-userns"),
        // The same user inside, so that the files it may read stay readable.
        QStringLiteral("--uid"), QString::number(::getuid()), QStringLiteral("--gid"), QString::number(::getgid()),
        QStringLiteral("--cap-drop"), QStringLiteral("ALL"),
        QStringLiteral("--die-with-parent"), QStringLiteral("--new-session"),
        QStringLiteral("--ro-bind"), QStringLiteral("/usr"), QStringLiteral("/usr"),
    };
    // The top-level folders that are links into /usr on this system stay links; others are
    // mounted as they are.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        const QFileInfo info(QString::fromLatin1(top));
        if (info.isSymLink())
            a << QStringLiteral("--symlink") << info.symLinkTarget() << QLatin1String(top);
        else if (info.exists())
            a << QStringLiteral("--ro-bind") << QLatin1String(top) << QLatin1String(top);
    }
    for (const char* etc : kEtc)
        a << QStringLiteral("--ro-bind-try") << QLatin1String(etc) << QLatin1String(etc);
    a << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev")
      << QStringLiteral("--tmpfs") << QStringLiteral("/tmp") << QStringLiteral("--tmpfs") << QStringLiteral("/dev/shm");
    // The home folder is there, empty but for what is given below, and read-only (even
    // where it lies in /tmp): the engine and the toolkit do not start without one.
    const QString home = QDir::homePath();
    const bool ownHome = home != u"/" && !home.startsWith(QLatin1String("/usr/")) && !home.startsWith(QLatin1String("/dev/"));
    if (ownHome)
        a << QStringLiteral("--tmpfs") << home;
    // Fonts and their caches, wherever fontconfig finds them, and the user's own; the
    // program itself where it is not a system one (a build tree).
    QStringList readable = sandbox::systemReadableFolders();
    for (const char* fonts : {".fonts", ".local/share/fonts"})
        readable << QDir::home().filePath(QLatin1String(fonts));
    readable << QFileInfo(plan.program).absolutePath();
    if (!plan.pageFolder.isEmpty())
        readable << plan.pageFolder;
    readable << plan.alsoReadable;
    // Shortest first, so that a folder inside one already given costs no mount of its own;
    // what is under /dev is there already, as devices.
    std::sort(readable.begin(), readable.end(), [](const QString& x, const QString& y) { return x.size() < y.size(); });
    QStringList done = {QStringLiteral("/usr"), QStringLiteral("/dev")};
    for (const char* etc : kEtc)
        done << QLatin1String(etc);
    const auto within = [&](const QString& path) {
        return std::any_of(done.cbegin(), done.cend(), [&](const QString& d) { return path == d || path.startsWith(d + QLatin1Char('/')); });
    };
    for (const QString& path : std::as_const(readable)) {
        const QString target = real(path);
        const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (target.isEmpty() || (within(target) && (given == target || within(given))))
            continue;
        // A link inside a folder already given leads to its target: that is enough.
        if (within(given)) {
            a << QStringLiteral("--ro-bind") << target << target;
        } else if (within(target)) {
            a << QStringLiteral("--ro-bind") << target << given;
        } else {
            readOnly(a, path);
            done << target;
        }
    }
    // Nothing but /tmp (and /dev/shm) can be written; nothing of the user's session is reached.
    if (ownHome)
        a << QStringLiteral("--remount-ro") << home;
    a << QStringLiteral("--remount-ro") << QStringLiteral("/");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                             "XDG_RUNTIME_DIR", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS", "SSH_AUTH_SOCK", "GPG_AGENT_INFO"})
        a << QStringLiteral("--unsetenv") << QLatin1String(name);
    a << QStringLiteral("--setenv") << QStringLiteral("TMPDIR") << QStringLiteral("/tmp");
    a << QStringLiteral("--setenv") << QLatin1String(kInsideVariable) << QStringLiteral("1");
    a << QStringLiteral("--chdir") << QStringLiteral("/");
    if (filterFd >= 0)
        a << QStringLiteral("--seccomp") << QString::number(filterFd);
    a << QStringLiteral("--") << plan.program << plan.arguments;
    return a;
}

int compiledFilter(QString& error)
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) {
        error = QStringLiteral("seccomp is not available");
        return -1;
    }
    // The 32-bit and x32 entry points are not served: a call through them ends the process.
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    if (rc == 0)
        rc = buildRules(ctx);
    const int fd = rc == 0 ? ::memfd_create("quillbrook-renderd-filter", MFD_CLOEXEC) : -1;
    if (rc == 0 && fd < 0)
        rc = -errno;
    if (rc == 0)
        rc = seccomp_export_bpf(ctx, fd);
    seccomp_release(ctx);
    if (rc != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        error = QStringLiteral("the system-call filter could not be made: %1").arg(QString::fromLocal8Bit(std::strerror(rc ? -rc : errno)));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

QString enter(const Plan& plan)
{
    const QString program = bwrapProgram();
    if (program.isEmpty())
        return QStringLiteral("bwrap is not installed");
    QString error;
    const int filter = compiledFilter(error);
    if (filter < 0)
        return error;
    // The trial: the same fence around a program that only ends, so that a kernel or a
    // bwrap that refuses part of it is found out here, where the helper can still go on.
    Plan nothing = plan;
    nothing.program = QStringLiteral("/usr/bin/true");
    nothing.arguments.clear();
    ::fcntl(filter, F_SETFD, 0);
    if (const QString refused = trial(program, bwrapArguments(nothing, filter)); !refused.isEmpty()) {
        ::close(filter);
        return refused;
    }
    ::lseek(filter, 0, SEEK_SET);
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : bwrapArguments(plan, filter))
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), environ);
    error = QStringLiteral("bwrap could not be run: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(filter);
    return error;
}

QStringList report()
{
    QStringList lines;
    const QString program = bwrapProgram();
    QString why;
    if (program.isEmpty()) {
        why = QStringLiteral("bwrap is not installed");
    } else {
        const int filter = compiledFilter(why);
        if (filter >= 0) {
            ::fcntl(filter, F_SETFD, 0);
            Plan nothing;
            nothing.program = QStringLiteral("/usr/bin/true");
            why = trial(program, bwrapArguments(nothing, filter));
            ::close(filter);
        }
    }
    const QString state = why.isEmpty() ? QStringLiteral("on") : QStringLiteral("off (%1)").arg(why.simplified());
    lines << QStringLiteral("outer fence around the helper and all it starts (bubblewrap): %1").arg(state);
    if (!why.isEmpty())
        return lines;
    lines << QStringLiteral("  no network at all, loopback included (own network namespace): on");
    lines << QStringLiteral("  own process table, IPC, host name; no further user namespaces; no capabilities: on");
    lines << QStringLiteral("  files: system folders, fonts and the pages' folder read-only, an empty /tmp; no home, no user display: on");
    lines << QStringLiteral("  killed with the program that started it: on");
    lines << QStringLiteral("  system-call filter over every process (no tracing, no other process's memory, no mounts or namespaces, Unix sockets only, no making itself dumpable): on");
    return lines;
}

} // namespace qb::outerfence
