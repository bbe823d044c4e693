#include "miniatures/worker/WorkerSandbox.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QB_SANITIZED 1
#endif
#endif

namespace qb::sandbox {

namespace {

// Closes every descriptor from 3 up, except `keepA` and `keepB`.
void closeOtherDescriptors(int keepA, int keepB)
{
    const int lo = std::min(keepA, keepB), hi = std::max(keepA, keepB);
    auto closeFrom = [](int first, int last) {
        if (first <= last)
            ::close_range(unsigned(first), unsigned(last), 0);
    };
    closeFrom(3, lo - 1);
    closeFrom(lo + 1, hi - 1);
    closeFrom(hi + 1, INT_MAX);
}

} // namespace

std::optional<ProtocolDescriptors> takeProtocolDescriptors()
{
    ProtocolDescriptors d;
    d.in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    d.out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (d.in < 0 || d.out < 0)
        return std::nullopt;
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    ::dup2(2, 1);
    closeOtherDescriptors(d.in, d.out);
    std::signal(SIGPIPE, SIG_IGN);
    return d;
}

bool limitAddressSpace(qint64 bytes)
{
#ifdef QB_SANITIZED
    (void)bytes;
    return false;
#else
    rlimit limit{};
    limit.rlim_cur = rlim_t(bytes);
    limit.rlim_max = rlim_t(bytes);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

std::optional<QString> refuseSockets()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return QStringLiteral("seccomp is not available");
    // Every thread, also those Qt or the font library started before the filter.
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
#if defined(__x86_64__)
    // A 64-bit process can still make 32-bit and x32 system calls: the rules cover those
    // too (32-bit socket calls may also come through socketcall, which libseccomp handles).
    for (const uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32}) {
        if (rc == 0) {
            const int added = seccomp_arch_add(ctx, arch);
            rc = added == -EEXIST ? 0 : added;
        }
    }
#endif
    const int refused[] = {
        SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
        SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(io_uring_setup),
    };
    for (int call : refused)
        if (rc == 0)
            rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), call, 0);
    if (rc == 0)
        rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        return QStringLiteral("the socket filter could not be installed: %1").arg(QString::fromLocal8Bit(std::strerror(-rc)));
    return std::nullopt;
}

} // namespace qb::sandbox
