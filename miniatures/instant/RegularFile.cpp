#include "miniatures/instant/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace qb::render {

#ifdef Q_OS_UNIX

namespace {

bool under(const QByteArray& path, const char* folder)
{
    return path == folder || path.startsWith(QByteArray(folder) + '/');
}

// Whether the open file is one of the kernel's: by where it is, links resolved (the
// descriptor's own path, so that nothing swapped in after the open counts), and by the
// file system it is on.
bool kernelFile(int fd, const QByteArray& path)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC))
        return true;
    char resolved[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    ssize_t n = ::readlink(link.constData(), resolved, PATH_MAX);
    if (n < 0) {
        // No /proc here: the path, links resolved, as it is now.
        if (!::realpath(path.constData(), resolved))
            return true;
        n = ssize_t(std::strlen(resolved));
    }
    const QByteArray real(resolved, n);
    return under(real, "/dev") || under(real, "/proc") || under(real, "/sys");
}

// Opens the file at path for reading when it is a regular file of at most maxBytes of the
// user's; -1 and the reason otherwise.
int openRegular(const QString& path, qint64 maxBytes, RegularFile::Status& status, struct stat& st)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. The
    // type is then checked on the open file itself, so that nothing can be swapped in
    // between a check and the read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        status = (errno == ENOENT || errno == ENOTDIR) ? RegularFile::Status::Missing
                                                       : RegularFile::Status::Unreadable;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        status = RegularFile::Status::Unreadable;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || kernelFile(fd, native)) {
        ::close(fd);
        status = RegularFile::Status::NotRegular;
        return -1;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        status = RegularFile::Status::TooLarge;
        return -1;
    }
    status = RegularFile::Status::Ok;
    return fd;
}

} // namespace

RegularFile::Status regularFileStatus(const QString& path, qint64 maxBytes)
{
    RegularFile::Status status = RegularFile::Status::Missing;
    struct stat st {};
    const int fd = openRegular(path, maxBytes, status, st);
    if (fd >= 0)
        ::close(fd);
    return status;
}

RegularFile readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFile out;
    struct stat st {};
    const int fd = openRegular(path, maxBytes, out.status, st);
    if (fd < 0)
        return out;
    // The file may grow while it is read: read at most one byte more than allowed.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, std::max<qint64>(got * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            out.status = RegularFile::Status::Unreadable;
            return out;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > maxBytes) {
        out.status = RegularFile::Status::TooLarge;
        return out;
    }
    bytes.resize(qsizetype(got));
    out.bytes = std::move(bytes);
    out.status = RegularFile::Status::Ok;
    return out;
}

#else

RegularFile readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFile out;
    const QFileInfo info(path);
    if (!info.exists()) {
        out.status = RegularFile::Status::Missing;
        return out;
    }
    if (!info.isFile()) {
        out.status = RegularFile::Status::NotRegular;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.status = RegularFile::Status::Unreadable;
        return out;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        out.status = RegularFile::Status::TooLarge;
        return out;
    }
    out.bytes = std::move(bytes);
    out.status = RegularFile::Status::Ok;
    return out;
}

RegularFile::Status regularFileStatus(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return RegularFile::Status::Missing;
    if (!info.isFile())
        return RegularFile::Status::NotRegular;
    return info.size() > maxBytes ? RegularFile::Status::TooLarge : RegularFile::Status::Ok;
}

#endif

} // namespace qb::render
