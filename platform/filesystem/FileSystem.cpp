#include "platform/filesystem/FileSystem.h"
#include "platform/filesystem/EndRequest.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace qb {

// A Windows wildcard (* and ?), matched against the whole name without regard to case.
static QRegularExpression wildcard(const QString& pattern)
{
    QString rx;
    for (QChar c : pattern) {
        if (c == QLatin1Char('*')) rx += QStringLiteral(".*");
        else if (c == QLatin1Char('?')) rx += QStringLiteral(".");
        else rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

QString nonWindowsCharacters(const QString& name)
{
    QString found;
    for (const QChar c : name) {
        const bool refused = c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c);
        if (refused && !found.contains(c))
            found += c;
    }
    return found;
}

std::optional<QStringList> PrefixFileSystem::list(const QString& windowsPattern, unsigned attributes) const
{
    const qsizetype cut = windowsPattern.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return std::nullopt;
    const QString folder = windowsPattern.left(cut + 1);
    QString pattern = windowsPattern.mid(cut + 1);
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    const auto host = m_drives.toHost(folder);
    if (!host)
        return std::nullopt;
    const QFileInfo dirInfo(*host);
    if (!dirInfo.isDir() || !dirInfo.isReadable())
        return std::nullopt;

    const bool wantDirs = attributes & FileAttr::Directory;
    const bool wantHidden = attributes & FileAttr::Hidden;
    const bool wantSystem = attributes & FileAttr::System;
    const QRegularExpression match = wildcard(pattern);

    QStringList out;
    // Like NTFS: a folder other than a drive root lists "." and ".." first.
    const QString stripped = folder.mid(2);
    const bool isRoot = stripped.isEmpty() || stripped == QLatin1String("\\");
    if (wantDirs && !isRoot)
        for (const char* dot : {".", ".."})
            if (match.match(QLatin1String(dot)).hasMatch())
                out << QString::fromLatin1(dot);

    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (wantDirs)
        filters |= QDir::Dirs;
    // Walked entry by entry rather than read whole with QDir::entryInfoList, so that a
    // request to end (SIGTERM at logout) does not wait for a folder of 100,000 files: the
    // listing gives up and returns what it has, which nobody shows as the program is ending.
    struct Found {
        QString key; // lower case: the order of QDir::Name | QDir::IgnoreCase
        QString name;
    };
    std::vector<Found> found;
    QDirIterator it(*host, filters);
    for (qsizetype seen = 0; it.hasNext(); ++seen) {
        if (seen % 256 == 0 && EndRequest::raised())
            break;
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString name = fi.fileName();
        const bool hidden = name.startsWith(QLatin1Char('.'));
        // Sockets, devices and pipes stand for the system entries of a Windows folder.
        const bool system = !fi.isFile() && !fi.isDir();
        if (hidden && !wantHidden) continue;
        if (system && !wantSystem) continue;
        if (fi.isDir() && !wantDirs) continue;
        if (match.match(name).hasMatch())
            found.push_back({name.toLower(), name});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (const int r = a.key.compare(b.key))
            return r < 0;
        return a.name < b.name; // names that differ only in case: a fixed order all the same
    });
    out.reserve(out.size() + qsizetype(found.size()));
    for (Found& f : found)
        out << std::move(f.name);
    return out;
}

bool PrefixFileSystem::exists(const QString& windowsPath) const
{
    const auto host = m_drives.toHost(windowsPath);
    return host && QFileInfo::exists(*host);
}

bool PrefixFileSystem::isDirectory(const QString& windowsPath) const
{
    const auto host = m_drives.toHost(windowsPath);
    return host && QFileInfo(*host).isDir();
}

} // namespace qb
