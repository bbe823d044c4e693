/*
 * Places the program's prefix and lays it out. defaultRoot prefers an environment variable over
 * ownRoot under the user's data folder. ensure creates the two folders, the two registry files and
 * the c: and z: drive links, leaving anything already present untouched.
 */
#include "platform/filesystem/Prefix.h"
#include "platform/filesystem/PrivateFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace qb {

QString Prefix::defaultRoot()
{
    const QByteArray env = qgetenv("QUILLBROOK_PREFIX");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(env)));
    return ownRoot();
}

QString Prefix::ownRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillbrook/prefix");
}

static bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // NewOnly fails when the file exists, so a file made after the existence check is never
    // overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // A short write or a failed flush counts as failure.
    return f.write(bytes) == bytes.size() && f.flush();
}

std::optional<QString> Prefix::ensure(const QString& root)
{
    QDir dir(root);
    if (!makePrivatePath(dir.filePath(QStringLiteral("drive_c"))) || !makePrivatePath(dir.filePath(QStringLiteral("dosdevices"))))
        return QStringLiteral("cannot create the prefix folder %1").arg(root);

    // Wine's header for each hive; the keys come as they are written.
    const struct { const char* file; const char* relative; } hives[] = {
        {"user.reg", "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000"},
        {"system.reg", "REGISTRY\\\\Machine"},
    };
    for (const auto& h : hives) {
        const QString path = dir.filePath(QString::fromLatin1(h.file));
        if (QFileInfo::exists(path))
            continue;
        const QByteArray text = QByteArray("WINE REGISTRY Version 2\n;; All keys relative to ") + h.relative
                                + "\n\n#arch=win64\n";
        // A failed write still counts as done when the file now exists, as when another process
        // made it in between.
        if (!writeNewFile(path, text) && !QFileInfo::exists(path))
            return QStringLiteral("cannot create %1").arg(path);
    }

    // c: is relative to dosdevices, so the prefix stays whole when moved; z: exposes the host
    // root.
    const struct { const char* name; const char* target; } links[] = {{"c:", "../drive_c"}, {"z:", "/"}};
    for (const auto& l : links) {
        const QString path = dir.filePath(QStringLiteral("dosdevices/") + QString::fromLatin1(l.name));
        // A dangling link is not reported by exists, which follows links, so isSymLink is checked
        // too; such a link is kept as it is.
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
            continue;
        if (::symlink(l.target, QFile::encodeName(path).constData()) != 0 && !QFileInfo(path).isSymLink())
            return QStringLiteral("cannot create the drive link %1").arg(path);
    }
    return std::nullopt;
}

} // namespace qb
