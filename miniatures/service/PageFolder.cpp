#include "miniatures/service/PageFolder.h"
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace qb::pagefiles {

namespace {

bool within(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

// `path` with links resolved as far as it exists, the missing rest appended as written;
// empty when what exists of it cannot be resolved (a dangling link).
QString resolvedAsFarAsItExists(const QString& path)
{
    QString at = QDir::cleanPath(path);
    QString rest;
    while (!QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        const QString up = QFileInfo(at).path();
        if (up == at)
            return {};
        rest.prepend(QLatin1Char('/') + QFileInfo(at).fileName());
        at = up;
    }
    const QString resolved = QFileInfo(at).canonicalFilePath();
    return resolved.isEmpty() ? QString() : QDir::cleanPath(resolved + rest);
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

namespace {

// The page's folders once, for many names.
struct Naming {
    QStringList resolved; // readableFolders
    QStringList written;  // the same folders as written, cleaned
    QString page;         // the page, resolved

    Naming(const QString& pagePath, const QString& stationeryFolder)
        : resolved(readableFolders(pagePath, stationeryFolder)), page(QFileInfo(pagePath).canonicalFilePath())
    {
        written << QDir::cleanPath(QFileInfo(pagePath).absolutePath());
        if (!stationeryFolder.isEmpty())
            written << QDir::cleanPath(QFileInfo(stationeryFolder).absoluteFilePath());
    }

    bool allows(const QString& filePath) const
    {
        if (!QDir::isAbsolutePath(filePath))
            return false;
        // A name outside the folders as written and as resolved is refused before anything
        // of it is looked at: the app does not even ask the disk about the user's keys.
        const QString named = QDir::cleanPath(filePath);
        const auto inAny = [](const QString& path, const QStringList& folders) {
            return std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return within(path, f); });
        };
        if (!inAny(named, written) && !inAny(named, resolved))
            return false;
        const QString file = resolvedAsFarAsItExists(named);
        return !file.isEmpty() && (file == page || inAny(file, resolved));
    }
};

} // namespace

bool pageMayName(const QString& pagePath, const QString& filePath, const QString& stationeryFolder)
{
    return Naming(pagePath, stationeryFolder).allows(filePath);
}

QStringList filesPageMayName(const QString& pagePath, const QStringList& files, const QString& stationeryFolder)
{
    const Naming naming(pagePath, stationeryFolder);
    QStringList out;
    for (const QString& f : files)
        if (naming.allows(f))
            out << f;
    return out;
}

} // namespace qb::pagefiles
