#include "miniatures/worker/SystemCallFilter.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qb::sandbox {

namespace {

// The report of a forbidden call, written from the signal handler: plain memory only.
char g_report[512];
std::atomic<size_t> g_reportLength{0};
std::atomic<int> g_reportFd{-1};

void writeAllFromHandler(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void onForbiddenCall(int, siginfo_t* info, void*)
{
    // The number of the call, for whoever reads the app's standard error; first, as the
    // app ends the worker once it has the report.
    char line[96] = "quillbrook-thumbnailer: the page made a forbidden system call: ";
    size_t at = std::strlen(line);
    char digits[12];
    int n = 0;
    for (unsigned v = unsigned(info->si_syscall); n == 0 || v > 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    while (n > 0)
        line[at++] = digits[--n];
    line[at++] = '\n';
    writeAllFromHandler(2, line, at);
    const size_t length = g_reportLength.load();
    const int fd = g_reportFd.load();
    if (fd >= 0 && length > 0)
        writeAllFromHandler(fd, g_report, length);
    ::_exit(kBrokeSandboxExit);
}

// What drawing a page takes, besides the calls with conditions below.
constexpr int kAllowed[] = {
    // files opened for reading, and what is done with them
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(preadv2),
    SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64), // the pipes and standard error
    SCMP_SYS(close), SCMP_SYS(close_range), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
    SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(statfs), SCMP_SYS(fstatfs),
    SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(getdents64), SCMP_SYS(getcwd), SCMP_SYS(fadvise64), SCMP_SYS(dup), SCMP_SYS(dup3),
    SCMP_SYS(fcntl), SCMP_SYS(pipe2), SCMP_SYS(eventfd2),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(select), SCMP_SYS(pselect6),
    // memory
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
    SCMP_SYS(madvise), SCMP_SYS(mincore), SCMP_SYS(membarrier),
    // threads (clone is allowed below, for threads only), signals to this process
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_getscheduler), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigtimedwait), SCMP_SYS(rt_sigsuspend), SCMP_SYS(sigaltstack), SCMP_SYS(pause),
    SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall),
    // who and when
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
    SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid), SCMP_SYS(getresgid), SCMP_SYS(getgroups),
    SCMP_SYS(getpgrp), SCMP_SYS(getpgid), SCMP_SYS(getsid), SCMP_SYS(uname), SCMP_SYS(sysinfo),
    SCMP_SYS(getrusage), SCMP_SYS(times), SCMP_SYS(getrlimit), SCMP_SYS(getpriority),
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
    SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(getrandom),
    // Landlock can only take rights away
    SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self),
};

// Calls whose only use here would be to get out of the worker.
constexpr int kEscapes[] = {
    SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(memfd_create),
    SCMP_SYS(memfd_secret), SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(unshare), SCMP_SYS(setns),
    SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(process_madvise),
    SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(kcmp),
    SCMP_SYS(tkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo), SCMP_SYS(setrlimit),
    SCMP_SYS(setpriority), SCMP_SYS(ioprio_set), SCMP_SYS(mount), SCMP_SYS(pivot_root), SCMP_SYS(chroot),
    SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(keyctl), SCMP_SYS(add_key),
    SCMP_SYS(request_key), SCMP_SYS(seccomp), SCMP_SYS(open_by_handle_at), SCMP_SYS(name_to_handle_at),
};

// Sockets and whatever could make one: refused as the worker always refused them.
constexpr int kSockets[] = {
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
    SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter),
    SCMP_SYS(io_uring_register),
};

// Everything that names a file to change it: refused with EACCES, as a read-only file
// system would.
constexpr int kFileChanges[] = {
    SCMP_SYS(open), SCMP_SYS(creat), SCMP_SYS(openat2), SCMP_SYS(truncate), SCMP_SYS(ftruncate),
    SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
    SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
    SCMP_SYS(symlinkat), SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown),
    SCMP_SYS(fchown), SCMP_SYS(fchownat), SCMP_SYS(lchown), SCMP_SYS(utime), SCMP_SYS(utimes),
    SCMP_SYS(utimensat), SCMP_SYS(futimesat), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(setxattr),
    SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr),
    SCMP_SYS(fremovexattr), SCMP_SYS(fallocate), SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1),
    SCMP_SYS(fanotify_init),
};

// prctl options Qt and the C library use: thread names, and reading what is set.
constexpr int kPrctlOptions[] = {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_GET_NO_NEW_PRIVS,
                                 PR_GET_SECCOMP, PR_SET_NO_NEW_PRIVS, PR_CAPBSET_READ};

// ioctl requests on descriptors the worker holds: is it a terminal, how much is there to read.
constexpr unsigned long kIoctls[] = {TCGETS, TIOCGWINSZ, FIONREAD, FIONBIO, FIOCLEX};

int add(scmp_filter_ctx ctx, uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args = {})
{
    return seccomp_rule_add_array(ctx, action, call, unsigned(args.size()), args.begin());
}

// 0, or the error of the first rule refused and the call it was for.
int buildRules(scmp_filter_ctx ctx, int& failedCall)
{
    const pid_t self = ::getpid();
    int rc = 0;
    auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        if (rc == 0) {
            rc = add(ctx, action, call, args);
            failedCall = call;
        }
    };
    for (int call : kAllowed)
        rule(SCMP_ACT_ALLOW, call);
    for (int call : kEscapes)
        rule(SCMP_ACT_TRAP, call);
    for (int call : kSockets)
        rule(SCMP_ACT_ERRNO(EACCES), call);
    for (int call : kFileChanges)
        rule(SCMP_ACT_ERRNO(EACCES), call);

    // Files: for reading only. Landlock (where the kernel has it) says which.
    constexpr scmp_datum_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, kWriting, 0)});
    rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, O_WRONLY | O_RDWR, O_WRONLY)});
    rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, O_WRONLY | O_RDWR, O_RDWR)});
    rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT)});
    rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, O_TRUNC, O_TRUNC)});

    // Threads only: a clone that shares memory, signal handlers and the thread group.
    constexpr scmp_datum_t kThread = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;
    constexpr scmp_datum_t kNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                                         | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    rule(SCMP_ACT_ALLOW, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, kThread | kNamespaces, kThread)});
    rule(SCMP_ACT_TRAP, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
    rule(SCMP_ACT_TRAP, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_VM, 0)});
    // clone3 hides its flags in memory the filter cannot read: it gets the default
    // ENOSYS, on which the C library falls back to clone.

    // Signals to this process only (raise and abort use tgkill).
    rule(SCMP_ACT_ALLOW, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self))});
    rule(SCMP_ACT_TRAP, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_NE, scmp_datum_t(self))});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self))});
    rule(SCMP_ACT_TRAP, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_NE, scmp_datum_t(self))});

    // Limits may be read, never set.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    rule(SCMP_ACT_TRAP, SCMP_SYS(prlimit64), {SCMP_A2(SCMP_CMP_NE, 0)});

    for (int option : kPrctlOptions)
        rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option))});
    for (int option : {PR_SET_DUMPABLE, PR_SET_PTRACER, PR_SET_MM, PR_SET_SECUREBITS, PR_CAP_AMBIENT})
        rule(SCMP_ACT_TRAP, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option))});

    // The ioctl request is 32 bits wide; the upper half of the argument is ignored.
    for (unsigned long request : kIoctls)
        rule(SCMP_ACT_ALLOW, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request)});
    return rc;
}

} // namespace

void setBreakReport(int fd, const QByteArray& frame)
{
    g_reportLength = 0;
    if (frame.size() > qsizetype(sizeof g_report))
        return;
    std::memcpy(g_report, frame.constData(), size_t(frame.size()));
    g_reportFd = fd;
    g_reportLength = size_t(frame.size());
}

std::optional<QString> confineSystemCalls()
{
    struct sigaction action {};
    action.sa_sigaction = onForbiddenCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        return QStringLiteral("the system-call filter's handler could not be set");

    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(ENOSYS));
    if (!ctx)
        return QStringLiteral("seccomp is not available");
    // Every thread, also those Qt or the font library started already. Other
    // architectures than the native one are not in the filter: their calls kill.
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    // A binary tree of the calls rather than a list: every call a page's drawing makes
    // passes the filter, and the list is long.
    if (rc == 0)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    int call = -1;
    if (rc == 0 && (rc = buildRules(ctx, call)) != 0) {
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call);
        const QString which = QString::fromLatin1(name ? name : "?");
        std::free(name);
        seccomp_release(ctx);
        return QStringLiteral("the system-call filter refused its rule for %1: %2").arg(which, QString::fromLocal8Bit(std::strerror(-rc)));
    }
    if (rc == 0)
        rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        return QStringLiteral("the system-call filter could not be installed: %1").arg(QString::fromLocal8Bit(std::strerror(-rc)));
    return std::nullopt;
}

} // namespace qb::sandbox
