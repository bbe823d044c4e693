/*
 * Maps Windows drive paths to host paths and back through a map from upper-case drive letter to
 * cleaned host folder. fromPrefix fills the map from the entries of a prefix's dosdevices folder,
 * and setDrive normalises each letter and folder so that lookups and prefix comparisons see one
 * form. toHost resolves each component against the disk without regard to case until one is
 * missing, then appends the rest as written. toWindows picks the drive whose folder is the longest
 * prefix of the path.
 */
#include "platform/filesystem/DriveMap.h"
#include <QDir>
#include <QFileInfo>

namespace qb {

DriveMap DriveMap::fromPrefix(const QString& prefixRoot)
{
    DriveMap map;
    const QDir devices(prefixRoot + QStringLiteral("/dosdevices"));
    const QStringList names = devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Only a letter of ASCII followed by a colon counts: "c:" passes, while "com1" or a
        // non-ASCII letter is skipped.
        if (name.size() != 2 || name[1] != QLatin1Char(':') || !name[0].isLetter() || name[0].unicode() > 0x7f)
            continue;
        const QFileInfo link(devices.filePath(name));
        // symLinkTarget yields an absolute path, so a relative link such as "../drive_c" is stored
        // in full.
        QString target = link.isSymLink() ? link.symLinkTarget() : link.absoluteFilePath();
        if (target.isEmpty())
            continue;
        map.setDrive(name[0], target);
    }
    return map;
}

void DriveMap::setDrive(QChar letter, const QString& hostFolder)
{
    // Cleaning drops a trailing slash, so "/p/drive_c/" is stored as "/p/drive_c", the form
    // toWindows compares against.
    m_drives.insert(letter.toUpper(), QDir::cleanPath(hostFolder));
}

// QMap keeps its keys sorted, which gives the ascending order of letters.
QList<QChar> DriveMap::letters() const { return m_drives.keys(); }

std::optional<QString> DriveMap::hostFolder(QChar letter) const
{
    auto it = m_drives.constFind(letter.toUpper());
    if (it == m_drives.constEnd())
        return std::nullopt;
    return *it;
}

bool DriveMap::isReady(QChar letter) const
{
    const auto folder = hostFolder(letter);
    if (!folder)
        return false;
    const QFileInfo fi(*folder);
    // Execute permission is needed to enter the folder, read permission to list it.
    return fi.isDir() && fi.isReadable() && fi.isExecutable();
}

// The stored name of `component` inside host folder `dir`: the exact name when it exists,
// else the first case-insensitive match in listing order.
static std::optional<QString> storedComponent(const QString& dir, const QString& component)
{
    if (QFileInfo::exists(dir + QLatin1Char('/') + component))
        return component;
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names)
        if (n.compare(component, Qt::CaseInsensitive) == 0)
            return n;
    return std::nullopt;
}

std::optional<QString> DriveMap::toHost(const QString& windowsPath) const
{
    if (windowsPath.size() < 2 || windowsPath[1] != QLatin1Char(':'))
        return std::nullopt;
    const auto root = hostFolder(windowsPath[0]);
    if (!root)
        return std::nullopt;
    QString host = *root;
    bool found = true;
    // Empty parts are skipped, so doubled backslashes and "C:dir" without a leading backslash both
    // resolve from the drive root.
    const QStringList parts = windowsPath.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // ".." never climbs above the drive folder: "C:\..\x" stays inside drive_c.
            if (host != *root) host = QFileInfo(host).path();
            continue;
        }
        // Once a component is missing nothing deeper can exist, so no more lookups are made:
        // "C:\DOCS\New\a" with only "docs" present gives ".../docs/New/a".
        std::optional<QString> stored = found ? storedComponent(host, part) : std::nullopt;
        found = stored.has_value();
        // The check covers a root of "/", as for z:, so that "Z:\etc" becomes "/etc" and not
        // "//etc".
        host += (host.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + (stored ? *stored : part);
    }
    return host;
}

std::optional<QString> DriveMap::toWindows(const QString& hostPath) const
{
    const QString path = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    std::optional<QChar> best;
    int bestLen = -1;
    for (auto it = m_drives.constBegin(); it != m_drives.constEnd(); ++it) {
        const QString& root = it.value();
        // The added slash keeps "/p/drive_c2" from counting as inside "/p/drive_c"; a root of "/"
        // holds every absolute path.
        const bool inside = path == root || root == QLatin1String("/")
                            || path.startsWith(root + QLatin1Char('/'));
        // The longest root wins: with c: at "/p/drive_c" and z: at "/", "/p/drive_c/a" becomes
        // "C:\a". On a tie the lower letter is kept.
        if (inside && root.size() > bestLen) {
            best = it.key();
            bestLen = int(root.size());
        }
    }
    if (!best)
        return std::nullopt;
    // For "/" only the leading slash goes; otherwise the root and its slash: root "/p/drive_c" (10
    // characters) and "/p/drive_c/a/b" give "a/b". A path equal to the root gives "" and so "C:\".
    QString rest = bestLen == 1 ? path.mid(1) : path.mid(bestLen + 1);
    // A backslash in a Linux name would read as a folder in the Windows path: no Windows
    // path names that file.
    if (rest.contains(QLatin1Char('\\')))
        return std::nullopt;
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString(*best) + QStringLiteral(":\\") + rest;
}

} // namespace qb
