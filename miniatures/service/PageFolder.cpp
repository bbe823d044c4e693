#include "miniatures/service/PageFolder.h"
#include <QFileInfo>
#include <QStringList>

namespace qb::pagefiles {

namespace {

bool within(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

QStringList readableFolders(const QString& pagePath, const QString& stationeryFolder)
{
    QStringList folders;
    const QString own = QFileInfo(QFileInfo(pagePath).absolutePath()).canonicalFilePath();
    if (!own.isEmpty())
        folders << own;
    if (!stationeryFolder.isEmpty()) {
        const QString found = QFileInfo(stationeryFolder).canonicalFilePath();
        if (!found.isEmpty() && !folders.contains(found))
            folders << found;
    }
    return folders;
}

bool pageMayRead(const QString& pagePath, const QString& filePath, const QString& stationeryFolder)
{
    const QString file = QFileInfo(filePath).canonicalFilePath();
    if (file.isEmpty())
        return false;
    if (file == QFileInfo(pagePath).canonicalFilePath())
        return true;
    for (const QString& folder : readableFolders(pagePath, stationeryFolder))
        if (within(file, folder))
            return true;
    return false;
}

} // namespace qb::pagefiles
