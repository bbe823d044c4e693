/*
 * Fences a render worker with Landlock. landlockAbi asks the kernel for its version, and
 * systemReadableFolders adds fixed system paths to the font, cache and configuration paths
 * fontconfig reports. fenceFiles builds a ruleset that also handles device ioctl, TCP and the
 * abstract-socket and signal scopes. It grants reading beneath each distinct existing path, then
 * restricts the process. When any step fails it stops and leaves the reason in FileFence::problem,
 * and the fence counts as down.
 */
#include "miniatures/worker/FileFence.h"
#include "miniatures/worker/LandlockRuleset.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fontconfig/fontconfig.h>

namespace qb::sandbox {

int landlockAbi()
{
    return LandlockRuleset::abi();
}

QStringList systemReadableFolders()
{
    QStringList folders = {QStringLiteral("/usr"), QStringLiteral("/etc/fonts"), QStringLiteral("/etc/ld.so.cache"),
                           QStringLiteral("/var/cache/fontconfig"), QStringLiteral("/dev/null"), QStringLiteral("/dev/urandom")};
    // Qt may be elsewhere than /usr (a build of its own); so may fonts.
    FcConfig* config = FcConfigGetCurrent();
    // Each list fontconfig hands out is freed after use, and a null list is skipped.
    for (FcStrList* list : {FcConfigGetFontDirs(config), FcConfigGetCacheDirs(config), FcConfigGetConfigDirs(config)}) {
        if (!list)
            continue;
        while (const FcChar8* dir = FcStrListNext(list))
            folders << QFile::decodeName(reinterpret_cast<const char*>(dir));
        FcStrListDone(list);
    }
    // The file name from FcConfigGetFilename is allocated for the caller and freed with FcStrFree
    // once it is copied.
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
    LandlockRuleset ruleset(fence.abi, {.deviceIoctl = true,
                                        .tcp = true,
                                        .scopes = LandlockRuleset::kScopeAbstractUnix | LandlockRuleset::kScopeSignal});
    if (!ruleset.ok()) {
        fence.problem = ruleset.problem();
        return fence;
    }
    // Links resolved (Landlock holds for what a path leads to), shortest first, so that a
    // folder inside one already allowed (the font folders under /usr) costs no rule of its
    // own.
    QStringList paths;
    // canonicalFilePath resolves links and gives an empty string for a path that does not exist.
    for (const QString& path : readable + systemReadableFolders())
        paths << QFileInfo(path).canonicalFilePath(); // empty when it is not there
    // Shorter paths come first, so /usr is allowed before /usr/share/fonts, and the font folder is
    // then skipped as already inside.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList allowed;
    for (const QString& path : std::as_const(paths)) {
        const bool inside = std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString& folder) {
            return path == folder || path.startsWith(folder + QLatin1Char('/'));
        });
        if (path.isEmpty() || inside)
            continue;
        allowed << path;
        if (!ruleset.allow(path, LandlockRuleset::Access::Read)) {
            fence.problem = ruleset.problem();
            return fence;
        }
    }
    // Reached only after every rule was added; until restrictSelf succeeds the process is not
    // fenced at all.
    if (!ruleset.restrictSelf())
        fence.problem = ruleset.problem();
    return fence;
}

} // namespace qb::sandbox
