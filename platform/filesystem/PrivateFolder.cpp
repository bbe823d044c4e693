#include "platform/filesystem/PrivateFolder.h"
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace qb {

bool makePrivatePath(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    // Walk up to the first folder that exists, then create the rest top-down: mkdir with a
    // mode, so that no folder ever exists with wider permissions, even briefly.
    QStringList missing;
    QString at = path;
    while (!QFileInfo(at).isDir()) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            return false;
        at = up;
    }
    constexpr QFile::Permissions kMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString& f : missing) {
        if (!QDir().mkdir(f, kMode) && !QFileInfo(f).isDir())
            return false;
    }
    return true;
}

} // namespace qb
