/*
 * Speaks to Landlock directly through syscall numbers, with flag values and structures spelled out
 * here. abi asks the kernel for its version. The constructor builds a ruleset handling only the
 * rights that version knows, with the attribute structure cut to the length the kernel accepts.
 * allow adds a rule beneath one path, and restrictSelf applies the ruleset to the calling process.
 * The first error is kept in m_problem.
 */
#include "miniatures/worker/LandlockRuleset.h"
#include <QFile>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qb::sandbox {

namespace {

// Landlock as the kernel defines it: the system's headers may be older than the kernel.
constexpr quint64 kExecute = 1ULL << 0, kWriteFile = 1ULL << 1, kReadFile = 1ULL << 2, kReadDir = 1ULL << 3;
constexpr quint64 kMakeSym = 1ULL << 12, kRefer = 1ULL << 13, kTruncate = 1ULL << 14, kIoctlDevice = 1ULL << 15;
constexpr quint64 kTcpBind = 1ULL << 0, kTcpConnect = 1ULL << 1;
constexpr int kRulePathBeneath = 1;
constexpr unsigned kCreateRulesetVersion = 1U << 0;

struct RulesetAttr {
    quint64 handledFs = 0;
    quint64 handledNet = 0;
    quint64 scoped = 0;
};

// Packed to match the kernel's layout, with no padding after the 32-bit descriptor.
struct __attribute__((packed)) PathBeneath {
    quint64 allowed;
    qint32 parentFd;
};

// The rights a rule may give to a file that is not a folder.
constexpr quint64 kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDevice;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

int LandlockRuleset::abi()
{
    // Asked with the version flag and no attributes, the call returns the ABI number, or a
    // negative value when Landlock is absent or disabled.
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : int(abi);
}

LandlockRuleset::LandlockRuleset(int abi, Handled handled)
{
    RulesetAttr attr;
    // (1<<12 << 1) - 1 sets bits 0 to 12, the thirteen rights ABI 1 knows.
    attr.handledFs = (kMakeSym << 1) - 1; // ABI 1: execute ... make_sym
    if (abi >= 2)
        attr.handledFs |= kRefer;
    if (abi >= 3)
        attr.handledFs |= kTruncate;
    if (abi >= 5 && handled.deviceIoctl)
        attr.handledFs |= kIoctlDevice;
    // The kernel reads as much of the structure as it is told; an older one refuses the
    // fields it does not know.
    size_t size = offsetof(RulesetAttr, handledNet);
    if (abi >= 4) {
        if (handled.tcp)
            attr.handledNet = kTcpBind | kTcpConnect;
        size = offsetof(RulesetAttr, scoped);
    }
    if (abi >= 6) {
        attr.scoped = handled.scopes;
        size = sizeof attr;
    }
    m_handledFs = attr.handledFs;
    m_fd = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (m_fd < 0)
        m_problem = QStringLiteral("no Landlock ruleset: %1").arg(errorText(errno));
}

LandlockRuleset::~LandlockRuleset()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LandlockRuleset::allow(const QString& path, Access access)
{
    if (m_fd < 0)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    // A path that cannot be opened gets no rule and is not an error.
    if (fd < 0)
        return true;
    quint64 rights = access == Access::Read ? kReadFile | kReadDir : m_handledFs;
    struct stat st {};
    // A file that is not a folder keeps only file rights, since the kernel refuses folder rights
    // on it.
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        rights &= kFileRights;
    // Masking with the handled rights drops any right this ABI does not know, such as truncate on
    // ABI 1.
    const PathBeneath rule{rights & m_handledFs, fd};
    const bool added = !rule.allowed || ::syscall(SYS_landlock_add_rule, m_fd, kRulePathBeneath, &rule, 0) == 0;
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    if (!added && m_problem.isEmpty())
        m_problem = QStringLiteral("%1 could not be allowed: %2").arg(path, errorText(error));
    return added;
}

bool LandlockRuleset::restrictSelf()
{
    if (!ok())
        return false;
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (::syscall(SYS_landlock_restrict_self, m_fd, 0) != 0) {
        m_problem = QStringLiteral("Landlock refused the fence: %1").arg(errorText(errno));
        return false;
    }
    return true;
}

} // namespace qb::sandbox
