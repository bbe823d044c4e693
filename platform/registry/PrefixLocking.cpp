// The writers' lock and the batches that hold it.
#include "platform/registry/PrefixRegistryImpl.h"
#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace qb {

namespace {

constexpr std::chrono::seconds kLockWait{5};

// "process 1234 (name)" for the holder of a flock() lock on the open file, from the
// kernel's table of locks; empty when it cannot be found.
QString lockHolder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": device numbers in hex, inode in decimal.
    const QByteArray wanted = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                              + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                              + QByteArray::number(quint64(st.st_ino));
    // Files under /proc report no size: read to the end rather than asking atEnd().
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] != "FLOCK" || f[5] != wanted)
            continue;
        const QByteArray pid = f[4];
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll().trimmed());
        return name.isEmpty() ? QStringLiteral("process %1").arg(QString::fromLatin1(pid))
                              : QStringLiteral("process %1 (%2)").arg(QString::fromLatin1(pid), name);
    }
    return {};
}

} // namespace

// The lock that keeps our writers (Quillbrook, quillbrook-reg) from losing each other's
// changes. It is never followed through a link, and a holder that does not let go
// within kLockWait ends the batch rather than freezing the caller.
bool PrefixRegistry::Impl::lock()
{
    const QString lockName = QFile::decodeName(lockPath);
    const auto fail = [&](const QString& why) {
        outcome = {RegError::LockFailed,
                   QStringLiteral("Nothing was written: the registry lock %1 cannot be taken (%2).").arg(lockName, why).toStdString()};
        return false;
    };
    if (lockFd < 0) {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0)
            return fail(errno == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText());
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(QStringLiteral("it is not a regular file"));
        }
        lockFd = fd;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (auto pause = std::chrono::milliseconds(2);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
        if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(errnoText());
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        if (giveUp && giveUp())
            return fail(QStringLiteral("Quillbrook was asked to end while it waited for it"));
        std::this_thread::sleep_for(pause);
    }
    const QString holder = lockHolder(lockFd);
    outcome = {RegError::LockFailed,
               QStringLiteral("Nothing was written: the registry lock %1 is held by %2 and was not released within %3 seconds.")
                   .arg(lockName, holder.isEmpty() ? QStringLiteral("another program") : holder)
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(kLockWait).count())
                   .toStdString()};
    return false;
}

void PrefixRegistry::Impl::unlock()
{
    if (locked)
        ::flock(lockFd, LOCK_UN);
    locked = false;
}

void PrefixRegistry::Impl::begin()
{
    if (depth++ == 0) {
        ++batches;
        outcome = {};
        locked = lock();
    }
}

void PrefixRegistry::Impl::abandon(RegStatus status, std::string reason)
{
    if (depth > 0 && outcome.ok())
        outcome = {status, std::move(reason)};
}

void PrefixRegistry::Impl::end()
{
    if (depth == 0 || --depth > 0)
        return;
    for (HiveFile& h : hives) {
        if (h.journal.empty())
            continue;
        if (!outcome.ok()) {
            h.journal.clear();
            h.loaded = false; // what is on disk is what counts
            continue;
        }
        // Once one hive failed, the other is not saved either (user.reg comes first).
        outcome = save(h);
    }
    unlock();
    last = std::move(outcome);
    outcome = {};
}

} // namespace qb
