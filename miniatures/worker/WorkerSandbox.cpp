/*
 * Prepares a render worker's own process before it parses pages. takeProtocolDescriptors moves the
 * pipes to the app off descriptors 0 and 1 and closes every other descriptor. limitAddressSpace
 * caps RLIMIT_AS. layersReport asks the kernel which seccomp actions and which Landlock ABI it
 * offers and turns the answers into lines. QB_SANITIZED is set from the compiler's sanitizer
 * macros or __has_feature, and it switches off both the cap and its line in the report.
 */
#include "miniatures/worker/WorkerSandbox.h"
#include "miniatures/worker/FileFence.h"
#include "miniatures/worker/RenderServer.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QB_SANITIZED 1
#endif
#endif

namespace qb::sandbox {

namespace {

// Closes every descriptor from 3 up, except those in `keep` (-1 for none).
void closeOtherDescriptors(std::initializer_list<int> keep)
{
    // Sorting lets one pass close the gaps between kept descriptors. Values below `first` (-1, 0
    // to 2, or a repeat) are skipped. Example: keep {-1, 5, 4} sorts to {-1, 4, 5}. This closes 3,
    // moves `first` to 5 and then 6, and the last call closes 6 and up.
    std::vector<int> open(keep);
    std::sort(open.begin(), open.end());
    int first = 3;
    for (const int fd : open) {
        if (fd < first)
            continue;
        if (fd > first)
            ::close_range(unsigned(first), unsigned(fd - 1), 0);
        first = fd + 1;
    }
    ::close_range(unsigned(first), UINT_MAX, 0);
}

} // namespace

std::optional<ProtocolDescriptors> takeProtocolDescriptors(int keep)
{
    ProtocolDescriptors d;
    // The copies go to 3 or above and are closed on exec, and they are taken before 0 and 1 are
    // overwritten below.
    d.in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    d.out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (d.in < 0 || d.out < 0)
        return std::nullopt;
    // When /dev/null cannot be opened, descriptor 0 stays the original input pipe.
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    ::dup2(2, 1);
    closeOtherDescriptors({d.in, d.out, keep});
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

QStringList layersReport()
{
    QStringList lines;
    const auto yesNo = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // What the kernel's seccomp can do; the filter needs both actions.
    bool seccomp = true;
    // SECCOMP_GET_ACTION_AVAIL returns 0 only for an action the kernel supports. The && skips the
    // second probe once the first fails.
    for (const uint32_t action : {uint32_t(SECCOMP_RET_TRAP), uint32_t(SECCOMP_RET_KILL_PROCESS)}) {
        uint32_t a = action;
        seccomp = seccomp && ::syscall(__NR_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &a) == 0;
    }
    lines << QStringLiteral("system-call allow-list (seccomp): %1%2")
                 .arg(yesNo(seccomp), seccomp ? QString() : QStringLiteral(" (the kernel's seccomp lacks filters)"));
    const int abi = landlockAbi();
    if (abi <= 0) {
        lines << QStringLiteral("files read-only, pages' folder only (Landlock): off (the kernel has no Landlock)");
    } else {
        lines << QStringLiteral("files read-only, pages' folder only (Landlock ABI %1): on").arg(abi);
        // The TCP and scope lines appear only when an ABI is reported, with ABI 4 and 6 as their
        // thresholds.
        lines << QStringLiteral("TCP refused by Landlock: %1").arg(yesNo(abi >= 4));
        lines << QStringLiteral("signals and abstract sockets kept inside (Landlock scopes): %1").arg(yesNo(abi >= 6));
    }
#ifdef QB_SANITIZED
    // The shift turns bytes into MiB, so 1073741824 >> 20 gives 1024.
    lines << QStringLiteral("address space capped at %1 MB: off (sanitizer build)").arg(kWorkerAddressSpace >> 20);
#else
    lines << QStringLiteral("address space capped at %1 MB: on").arg(kWorkerAddressSpace >> 20);
#endif
    lines << QStringLiteral("not dumpable (no tracing, no /proc/PID/mem): on");
    lines << QStringLiteral("no new privileges: on");
    return lines;
}

} // namespace qb::sandbox
