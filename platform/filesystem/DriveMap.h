#pragma once
// Drive letters of a prefix (its dosdevices/ links) and the mapping between Windows
// paths (C:\Program Files\x.htm) and host paths. Components are matched without regard
// to letter case, as Windows and Wine do.
#include <QChar>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace qb {

class DriveMap {
public:
    DriveMap() = default;
    // Reads PREFIX/dosdevices: every "<letter>:" entry (a link or a folder).
    static DriveMap fromPrefix(const QString& prefixRoot);
    void setDrive(QChar letter, const QString& hostFolder);

    QList<QChar> letters() const;                       // upper case, A to Z order
    std::optional<QString> hostFolder(QChar letter) const; // as the link points, absolute
    bool isReady(QChar letter) const;                     // the host folder exists and can be listed

    // "C:\dir\file" -> "/…/drive_c/dir/file". Each existing component is replaced by its
    // stored name (case-insensitive match); missing components are kept as written.
    // nullopt for a path without a known drive letter.
    std::optional<QString> toHost(const QString& windowsPath) const;
    // The reverse: the drive whose folder holds hostPath most specifically. nullopt too when
    // a name in it holds a backslash, which a Windows path would read as folders.
    std::optional<QString> toWindows(const QString& hostPath) const;

private:
    QMap<QChar, QString> m_drives;
};

} // namespace qb
