#include "miniatures/worker/FileFence.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qb::sandbox {

namespace {

// Rights and fields of Landlock ABIs newer than the kernel headers this may be built with.
constexpr quint64 kTruncate = 1ULL << 14;     // ABI 3
constexpr quint64 kIoctlDevice = 1ULL << 15;  // ABI 5
constexpr quint64 kTcpBind = 1ULL << 0;       // ABI 4, net
constexpr quint64 kTcpConnect = 1ULL << 1;
constexpr quint64 kScopeAbstractUnix = 1ULL << 0; // ABI 6
constexpr quint64 kScopeSignal = 1ULL << 1;

struct RulesetAttr {
    quint64 handledFs = 0;
    quint64 handledNet = 0;
    quint64 scoped = 0;
};

struct PathBeneath {
    quint64 allowed;
    qint32 parent;
} __attribute__((packed));

constexpr quint64 kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

quint64 fsRights(int abi)
{
    quint64 all = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: execute ... make_sym
    if (abi >= 2)
        all |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        all |= kTruncate;
    if (abi >= 5)
        all |= kIoctlDevice;
    return all;
}

} // namespace

int landlockAbi()
{
    const long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

QStringList systemReadableFolders()
{
    QStringList folders = {QStringLiteral("/usr"), QStringLiteral("/etc/fonts"), QStringLiteral("/etc/ld.so.cache"),
                           QStringLiteral("/var/cache/fontconfig"), QStringLiteral("/dev/null"), QStringLiteral("/dev/urandom")};
    // Qt may be elsewhere than /usr (a build of its own); so may fonts.
    FcConfig* config = FcConfigGetCurrent();
    for (FcStrList* list : {FcConfigGetFontDirs(config), FcConfigGetCacheDirs(config), FcConfigGetConfigDirs(config)}) {
        if (!list)
            continue;
        while (const FcChar8* dir = FcStrListNext(list))
            folders << QFile::decodeName(reinterpret_cast<const char*>(dir));
        FcStrListDone(list);
    }
    if (const FcChar8* file = FcConfigGetFilename(config, nullptr)) {
        folders << QFile::decodeName(reinterpret_cast<const char*>(file));
        FcStrFree(const_cast<FcChar8*>(file));
    }
    if (const QByteArray own = qgetenv("FONTCONFIG_FILE"); !own.isEmpty())
        folders << QFile::decodeName(own);
    return folders;
}

FileFence fenceFiles(const QStringList& readable)
{
    FileFence fence;
    fence.abi = landlockAbi();
    if (fence.abi <= 0) {
        fence.problem = QStringLiteral("the kernel has no Landlock");
        return fence;
    }
    RulesetAttr attr;
    attr.handledFs = fsRights(fence.abi);
    size_t size = sizeof attr.handledFs;
    if (fence.abi >= 4) {
        attr.handledNet = kTcpBind | kTcpConnect;
        size = offsetof(RulesetAttr, scoped);
    }
    if (fence.abi >= 6) {
        attr.scoped = kScopeAbstractUnix | kScopeSignal;
        size = sizeof attr;
    }
    const int ruleset = int(::syscall(__NR_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) {
        fence.problem = QStringLiteral("no Landlock ruleset: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return fence;
    }
    // Links resolved (Landlock holds for what a path leads to), shortest first, so that a
    // folder inside one already allowed (the font folders under /usr) costs no rule of its
    // own.
    QStringList paths;
    for (const QString& path : readable + systemReadableFolders())
        paths << QFileInfo(path).canonicalFilePath(); // empty when it is not there
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList allowed;
    for (const QString& path : std::as_const(paths)) {
        const bool inside = std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString& folder) {
            return path == folder || path.startsWith(folder + QLatin1Char('/'));
        });
        if (path.isEmpty() || inside)
            continue;
        allowed << path;
        const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue; // a font folder that is not there: nothing to read in it either
        struct stat st {};
        PathBeneath rule{kRead, fd};
        // A file (rather than a folder) takes only the rights that apply to files.
        if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
            rule.allowed = LANDLOCK_ACCESS_FS_READ_FILE;
        const long added = ::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        const int error = errno;
        ::close(fd);
        if (added != 0) {
            ::close(ruleset);
            fence.problem = QStringLiteral("%1 could not be allowed: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
            return fence;
        }
    }
    // Landlock needs no_new_privs (or CAP_SYS_ADMIN); the worker has it anyway.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const long restricted = ::syscall(__NR_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    ::close(ruleset);
    if (restricted != 0)
        fence.problem = QStringLiteral("Landlock refused the fence: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    return fence;
}

} // namespace qb::sandbox
