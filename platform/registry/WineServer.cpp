/*
 * Finds the wineserver serving a prefix by looking for a held write lock on its lock file.
 * findWineServer stats the prefix folder and builds the server-<dev>-<inode> folder name from its
 * device and inode in hex. It then tries candidate roots in order: the folder named in the
 * prefix's wineserver file, under TMPDIR and then under /tmp, and last /tmp/.wine-<uid>. The first
 * lock file found locked decides; nothing is created or started.
 */
#include "platform/registry/WineServer.h"
#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// One name of the form wine-XXXXXX, never a path.
bool plainName(const QByteArray& name)
{
    // Rejecting slashes and the dot entries keeps the name, once appended to a temporary folder,
    // exactly one folder below it.
    if (name.isEmpty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

// The folder name Debian's Wine keeps in the prefix.
QByteArray debianFolderName(const QByteArray& prefix)
{
    // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps the open from hanging on a FIFO, which
    // the regular-file check then rejects.
    const int fd = ::open((prefix + "/wineserver").constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    char buf[80];
    ssize_t n = -1;
    // Only files shorter than the buffer are read, so one read takes the whole content.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(sizeof buf))
        n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return {};
    const QByteArray name = QByteArray(buf, n).trimmed();
    return plainName(name) ? name : QByteArray();
}

QByteArray hex(unsigned long long v) { return QByteArray::number(v, 16); }

// The holder of a lock on the file, if any.
std::optional<qint64> lockHolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<qint64> holder;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // An open-file-description query also sees locks this process holds itself, and
        // closing it cannot drop a lock of ours; the old query is the fallback.
        int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
        // EINVAL means the kernel lacks open-file-description locks; fl is rebuilt before the
        // classic query.
        if (rc != 0 && errno == EINVAL) {
            fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            rc = ::fcntl(fd, F_GETLK, &fl);
        }
        if (rc == 0 && fl.l_type != F_UNLCK)
            holder = fl.l_pid > 0 ? qint64(fl.l_pid) : 0;
    }
    ::close(fd);
    return holder;
}

} // namespace

QString WineServer::describe() const
{
    return pid > 0 ? QStringLiteral("wineserver (process %1)").arg(pid) : QStringLiteral("wineserver");
}

std::optional<WineServer> findWineServer(const QString& prefixRoot)
{
    const QByteArray prefix = QFile::encodeName(prefixRoot);
    struct stat st {};
    if (prefix.isEmpty() || ::stat(prefix.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // For example, device 0x803 and inode 0x1a2b give "/server-803-1a2b".
    const QByteArray server = "/server-" + hex((unsigned long long)st.st_dev) + '-' + hex((unsigned long long)st.st_ino);

    QByteArray roots[3];
    int count = 0;
    if (const QByteArray name = debianFolderName(prefix); !name.isEmpty()) {
        const QByteArray tmp = qgetenv("TMPDIR");
        if (tmp.startsWith('/'))
            roots[count++] = tmp + '/' + name;
        // An unset or relative TMPDIR adds only this /tmp root; a TMPDIR of /tmp is not tried
        // twice.
        if (tmp != "/tmp")
            roots[count++] = "/tmp/" + name;
    }
    roots[count++] = "/tmp/.wine-" + QByteArray::number(::getuid());

    for (int i = 0; i < count; ++i) {
        const QByteArray lock = roots[i] + server + "/lock";
        if (auto pid = lockHolder(lock))
            return WineServer{QFile::decodeName(lock), *pid};
    }
    return std::nullopt;
}

} // namespace qb
