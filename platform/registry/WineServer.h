#pragma once
// Whether a wineserver serves a prefix at this moment. While one does, Wine holds the
// prefix's registry in memory and writes it back over user.reg and system.reg, so the
// files are not the place to change it.
//
// A server keeps its socket and a lock file in a folder named after the device and inode
// of the prefix folder: /tmp/.wine-<uid>/server-<dev>-<inode>/ in Wine's own layout, and
// $TMPDIR/<name>/server-<dev>-<inode>/ in Debian's, where <name> is written in the prefix's
// "wineserver" file. The server holds a write lock on "lock" for as long as it runs; the
// folder and the file stay behind when it ends. Finding out costs a few system calls and
// starts nothing.
#include <QString>
#include <optional>

namespace qb {

struct WineServer {
    QString lockFile;
    qint64 pid = 0; // the holder of the lock; 0 when the system does not tell

    // "wineserver (process 123)" for messages.
    QString describe() const;
};

std::optional<WineServer> findWineServer(const QString& prefixRoot);

} // namespace qb
