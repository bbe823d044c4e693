// Saving a hive: a new file beside the old one, renamed over it once it is complete.
#include "platform/registry/PrefixRegistryImpl.h"
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

bool writeAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

BatchOutcome PrefixRegistry::Impl::save(HiveFile& h)
{
    refresh(h);
    if (h.problem) {
        h.journal.clear();
        return {RegError::BadDb, QStringLiteral("%1 cannot be read; the changes to it were not written.").arg(h.path).toStdString()};
    }
    h.journal.clear();
    if (!h.doc.changed())
        return {};

    // The temporary file stands beside the file it replaces, in the prefix folder, and
    // is always a new file of our own: a link or a file planted under its name is
    // removed (which does not follow it), and O_EXCL refuses one planted meanwhile.
    const QByteArray& target = h.fsPath;
    const QByteArray tmp = target + ".quillbrook-tmp";
    const QByteArray dir = QFile::encodeName(QFileInfo(h.path).absolutePath());
    struct stat old {};
    const bool hadFile = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st {};
    bool ok = fd >= 0;
    if (ok && hadFile)
        ::fchmod(fd, old.st_mode & 07777);
    ok = ok && h.doc.serialize([fd](std::string_view piece) { return writeAll(fd, piece); }) && ::fsync(fd) == 0
         && ::fstat(fd, &st) == 0;
    const QString why = ok ? QString() : errnoText();
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
    }
    if (ok && saveCheck) {
        if (const auto busy = saveCheck()) {
            ::unlink(tmp.constData());
            h.loaded = false;
            return {kSharingViolation, busy->toStdString()};
        }
    }
    if (ok && ::rename(tmp.constData(), target.constData()) != 0)
        ok = false;
    if (!ok) {
        const QString reason = why.isEmpty() ? errnoText() : why;
        if (fd >= 0)
            ::unlink(tmp.constData());
        h.loaded = false; // what is on disk is what counts
        return {RegError::WriteFault,
                QStringLiteral("%1 cannot be saved (%2); the changes to it were not written.").arg(h.path, reason).toStdString()};
    }
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    h.doc.markSaved();
    h.stamp = stampOf(st);
    return {};
}

} // namespace qb
