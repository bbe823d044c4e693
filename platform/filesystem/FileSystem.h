#pragma once
// File services on Windows paths. On Linux, PrefixFileSystem maps them through a DriveMap.
#include "platform/filesystem/DriveMap.h"
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

namespace FileAttr {
// Which entries a listing yields besides plain files (as the Windows directory search does).
enum : unsigned { Normal = 0, Hidden = 2, System = 4, Directory = 16 };
}

// The characters of `name` (one listed name) that no Windows file name can hold, in the
// order they first come; empty when there are none. On Linux a file may be named
// x\..\..\Ivy.htm: a Windows program given that name in a path reads folders into it.
QString nonWindowsCharacters(const QString& name);
// Whether `name` can be one component of a Windows path: it holds no backslash. (Other
// characters Windows refuses name no other file.)
inline bool isPathComponent(const QString& name) { return !name.contains(QLatin1Char('\\')); }

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Lists "C:\dir\*.htm*" (the last component is a pattern with * and ?, matched without
    // regard to case; an empty last component, as in "C:\dir\", means every entry).
    // Plain files always; folders, hidden entries (a name starting with a dot counts as
    // hidden) and system entries only when asked. Non-root folders list "." and ".." first
    // when folders are asked for. nullopt when the folder cannot be listed.
    virtual std::optional<QStringList> list(const QString& windowsPattern, unsigned attributes) const = 0;
    virtual bool exists(const QString& windowsPath) const = 0;
    virtual bool isDirectory(const QString& windowsPath) const = 0;
    virtual QList<QChar> drives() const = 0;
    virtual bool driveReady(QChar letter) const = 0;
    virtual std::optional<QString> toHost(const QString& windowsPath) const = 0;
    virtual std::optional<QString> toWindows(const QString& hostPath) const = 0;
};

class PrefixFileSystem : public FileSystem {
public:
    explicit PrefixFileSystem(DriveMap drives) : m_drives(std::move(drives)) {}
    std::optional<QStringList> list(const QString& windowsPattern, unsigned attributes) const override;
    bool exists(const QString& windowsPath) const override;
    bool isDirectory(const QString& windowsPath) const override;
    QList<QChar> drives() const override { return m_drives.letters(); }
    bool driveReady(QChar letter) const override { return m_drives.isReady(letter); }
    std::optional<QString> toHost(const QString& windowsPath) const override { return m_drives.toHost(windowsPath); }
    std::optional<QString> toWindows(const QString& hostPath) const override { return m_drives.toWindows(hostPath); }
    const DriveMap& driveMap() const { return m_drives; }

private:
    DriveMap m_drives;
};

} // namespace qb
