#include "miniatures/instant/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qb::render {

#ifdef Q_OS_UNIX

RegularFile readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFile out;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. The
    // type is then checked on the open file itself, so that nothing can be swapped in
    // between a check and the read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.status = (errno == ENOENT || errno == ENOTDIR) ? RegularFile::Status::Missing
                                                           : RegularFile::Status::Unreadable;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        out.status = RegularFile::Status::Unreadable;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = RegularFile::Status::NotRegular;
        return out;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        out.status = RegularFile::Status::TooLarge;
        return out;
    }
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

#endif

} // namespace qb::render
