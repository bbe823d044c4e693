#include "miniatures/refined/RefinerSandbox.h"
#include "miniatures/worker/LandlockRuleset.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qb::refinersandbox {

namespace {

using qb::sandbox::LandlockRuleset;
constexpr auto kRead = LandlockRuleset::Access::Read;

bool isAncestorOrSame(const QString& dir, const QString& path)
{
    return path == dir || path.startsWith(dir == u"/" ? dir : dir + QLatin1Char('/'));
}

// Read everything below `dir` but `hidden` (an entry of `dir` or below it), where only
// `inHidden` is readable. Entries are listed now: one made later is not readable.
void allowReadingAllBut(LandlockRuleset& landlock, const QString& dir, const QString& hidden, const QStringList& inHidden)
{
    const QDir d(dir);
    for (const QFileInfo& entry : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir == u"/" ? QLatin1Char('/') + entry.fileName() : entry.absoluteFilePath();
        if (path == hidden) {
            for (const QString& p : inHidden)
                landlock.allow(p, kRead);
        } else if (isAncestorOrSame(path, hidden) && entry.isDir() && !entry.isSymLink()) {
            allowReadingAllBut(landlock, path, hidden, inHidden);
        } else {
            landlock.allow(path, kRead);
        }
    }
}

std::optional<QString> enterLandlock(const Fences& fences)
{
    const int abi = LandlockRuleset::abi();
    if (abi < 1)
        return QStringLiteral("landlock: not in this kernel (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // No TCP port is given; only the abstract sockets it holds already stay reachable.
    LandlockRuleset landlock(abi, {.deviceIoctl = false, .tcp = true, .scopes = LandlockRuleset::kScopeAbstractUnix});
    if (!landlock.ok())
        return QStringLiteral("landlock: %1").arg(landlock.problem());
    const QString home = fences.home.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(fences.home).canonicalFilePath());
    if (home.isEmpty() || home == u"/")
        landlock.allow(QStringLiteral("/"), kRead);
    else
        allowReadingAllBut(landlock, QStringLiteral("/"), home, readableInHome(home));
    landlock.allow(fences.workFolder, LandlockRuleset::Access::Everything);
    if (!landlock.restrictSelf())
        return QStringLiteral("landlock: %1").arg(landlock.problem());
    return std::nullopt;
}

// The system calls refused, whatever their arguments.
const int kRefused[] = {
    SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(process_madvise),
    SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal),
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
    SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(unshare), SCMP_SYS(setns),
    SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(open_tree),
    SCMP_SYS(move_mount), SCMP_SYS(fsopen), SCMP_SYS(fsmount), SCMP_SYS(fsconfig), SCMP_SYS(fspick),
    SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(bpf), SCMP_SYS(perf_event_open),
    SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
    SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(init_module), SCMP_SYS(finit_module),
    SCMP_SYS(delete_module), SCMP_SYS(setrlimit), SCMP_SYS(name_to_handle_at), SCMP_SYS(open_by_handle_at),
    SCMP_SYS(socket), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4),
    SCMP_SYS(tkill),
};
// Refused to 32-bit and x32 callers only; the 64-bit ones go through loadSignalFilter().
const int kSignals[] = {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)};

// One libseccomp filter: for the 64-bit entry point (`native`) or the 32-bit and x32 ones.
std::optional<QString> loadDenyList(bool native)
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return QStringLiteral("seccomp: not available");
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW); // the other filter's
#if defined(__x86_64__)
    if (!native) {
        for (const uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32})
            if (rc == 0)
                rc = seccomp_arch_add(ctx, arch);
        if (rc == 0)
            rc = seccomp_arch_remove(ctx, SCMP_ARCH_NATIVE);
    }
#else
    if (!native) {
        seccomp_release(ctx);
        return std::nullopt;
    }
#endif
    const int refused = EPERM;
    for (const int call : kRefused)
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(call == SCMP_SYS(socket) ? EACCES : refused), call, 0);
    // A process of its own is a thread that does not share the helper's memory and files.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(refused), SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    // clone3 hides its flags in memory a filter cannot read: the C library falls back to clone.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Limits may be read, not set.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(refused), SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_NE, 0));
    // Not dumpable for good: it may not make itself traceable again.
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(refused), SCMP_SYS(prctl), 2, SCMP_A0(SCMP_CMP_EQ, PR_SET_DUMPABLE),
                              SCMP_A1(SCMP_CMP_NE, 0));
    if (!native)
        for (const int call : kSignals)
            if (rc == 0)
                rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(refused), call, 0);
    if (rc == 0)
        rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        return QStringLiteral("seccomp: %1").arg(QString::fromLocal8Bit(std::strerror(-rc)));
    return std::nullopt;
}

#if defined(__x86_64__)
// Signals of the 64-bit entry point, by hand: libseccomp cannot say "only to these
// processes". kill, tgkill and their queued forms pass only for the helper itself and
// `allowed` (compared as the kernel reads a pid: its low 32 bits).
std::optional<QString> loadSignalFilter(std::vector<pid_t> allowed)
{
    allowed.push_back(::getpid());
    std::vector<sock_filter> f;
    auto stmt = [&](quint16 code, quint32 k) { f.push_back(BPF_STMT(code, k)); };
    auto jump = [&](quint16 code, quint32 k, quint8 jt, quint8 jf) { f.push_back(BPF_JUMP(code, k, jt, jf)); };
    constexpr quint32 kAllow = SECCOMP_RET_ALLOW, kRefuse = SECCOMP_RET_ERRNO | EPERM;
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    stmt(BPF_RET | BPF_K, kAllow); // the 32-bit calls: the other filter's
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    const quint32 calls[] = {SYS_kill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo};
    for (size_t i = 0; i < std::size(calls); ++i)
        jump(BPF_JMP | BPF_JEQ | BPF_K, calls[i], quint8(std::size(calls) - i), 0);
    stmt(BPF_RET | BPF_K, kAllow);
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])); // the low half, little-endian
    for (size_t i = 0; i < allowed.size(); ++i)
        jump(BPF_JMP | BPF_JEQ | BPF_K, quint32(allowed[i]), quint8(allowed.size() - i), 0);
    stmt(BPF_RET | BPF_K, kRefuse);
    stmt(BPF_RET | BPF_K, kAllow);
    if (allowed.size() > 200)
        return QStringLiteral("seccomp: too many processes to signal");
    sock_fprog program{quint16(f.size()), f.data()};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        return QStringLiteral("seccomp: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}
#endif

} // namespace

QStringList readableInHome(const QString& home)
{
    QStringList readable;
    const QDir h(home);
    for (const QFileInfo& entry : h.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!entry.fileName().startsWith(QLatin1Char('.'))) {
            readable << entry.absoluteFilePath();
            continue;
        }
        if (!entry.isDir())
            continue;
        const QDir hidden(entry.absoluteFilePath());
        if (QFileInfo(hidden.filePath(QStringLiteral("drive_c"))).isDir())
            readable << hidden.filePath(QStringLiteral("drive_c"));
        for (const QString& inner : hidden.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (const QString c = hidden.filePath(inner + QStringLiteral("/drive_c")); QFileInfo(c).isDir())
                readable << c;
    }
    // Programs keep their prefixes in the data folder: Quillbrook's own in quillbrook/prefix,
    // others in wineprefixes/NAME and the like.
    const QDir data(h.filePath(QStringLiteral(".local/share")));
    for (const QString& program : data.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QDir inner(data.filePath(program));
        for (const QString& prefix : inner.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (const QString c = inner.filePath(prefix + QStringLiteral("/drive_c")); QFileInfo(c).isDir())
                readable << c;
    }
    // The user's own fonts.
    for (const char* fonts : {".fonts", ".local/share/fonts"})
        if (QFileInfo(h.filePath(QLatin1String(fonts))).isDir())
            readable << h.filePath(QLatin1String(fonts));
    return readable;
}

quint64 addressSpaceNow()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readLine().split(' ').value(0).toULongLong() * quint64(::sysconf(_SC_PAGESIZE));
}

Report enter(const Fences& fences)
{
    Report report;
    auto note = [&](const char* layer, const std::optional<QString>& failure) {
        if (failure)
            report.missing << *failure;
        else
            report.active << QLatin1String(layer);
    };
    // The kernel keeps a process that set this from gaining privileges through exec, and it
    // is what lets an unprivileged process install its own filters.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    note("landlock", enterLandlock(fences));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizers reserve terabytes of shadow memory up front.
    const bool limitable = false;
#else
    const bool limitable = true;
#endif
    if (fences.addressSpace && limitable) {
        rlimit limit{rlim_t(fences.addressSpace), rlim_t(fences.addressSpace)};
        note("address-space limit", ::setrlimit(RLIMIT_AS, &limit) == 0
                                        ? std::nullopt
                                        : std::optional<QString>(QStringLiteral("address-space limit: %1")
                                                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    std::optional<QString> seccomp = loadDenyList(true);
    if (!seccomp)
        seccomp = loadDenyList(false);
#if defined(__x86_64__)
    if (!seccomp)
        seccomp = loadSignalFilter(fences.signalled);
#endif
    note("seccomp", seccomp);
    return report;
}

} // namespace qb::refinersandbox
