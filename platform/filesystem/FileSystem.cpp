#include "platform/filesystem/FileSystem.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
    const QFileInfoList entries = QDir(*host).entryInfoList(filters, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName();
        const bool hidden = name.startsWith(QLatin1Char('.'));
        // Sockets, devices and pipes stand for the system entries of a Windows folder.
        const bool system = !fi.isFile() && !fi.isDir();
        if (hidden && !wantHidden) continue;
        if (system && !wantSystem) continue;
        if (fi.isDir() && !wantDirs) continue;
        if (match.match(name).hasMatch())
            out << name;
    }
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
