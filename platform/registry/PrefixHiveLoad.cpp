// Reading the hive files, and noticing when another program has changed them.
#include "platform/registry/PrefixRegistryImpl.h"
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// Larger registry files are refused rather than read: no real one comes near.
constexpr off_t kMaxFileSize = off_t(256) << 20;

} // namespace

HiveFile* PrefixRegistry::Impl::hiveOf(std::uint32_t hive)
{
    if (hive == Hive::CurrentUser)
        return &hives[0];
    if (hive == Hive::LocalMachine)
        return &hives[1];
    return nullptr;
}

void PrefixRegistry::Impl::report(const QString& message)
{
    if (problems.contains(message))
        return;
    problems << message;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (handler) {
        delivered = problems.size();
        handler(message);
    }
}

void PrefixRegistry::Impl::fail(HiveFile& h, const QString& message)
{
    h.problem = message;
    h.doc.reset(h.emptyHeader);
    report(message);
}

void PrefixRegistry::Impl::load(HiveFile& h)
{
    h.loaded = true;
    h.problem.reset();
    // Never through a link, and never anything but a regular file: a link to /dev/zero
    // would read for ever, a FIFO would block.
    const int fd = ::open(h.fsPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 && errno == ENOENT) {
        h.stamp = Stamp{};
        h.doc.reset(h.emptyHeader); // Wine starts such a hive empty, and so do we
    } else if (fd < 0 || ::fstat(fd, &st) != 0) {
        fail(h, QStringLiteral("%1: cannot read: %2").arg(h.path, errno == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText()));
        h.stamp = Stamp{};
        if (fd >= 0)
            ::close(fd);
        return;
    } else if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        h.stamp = stampOf(st);
        fail(h, S_ISREG(st.st_mode) ? QStringLiteral("%1: cannot read: it is larger than %2 MB").arg(h.path).arg(kMaxFileSize >> 20)
                                    : QStringLiteral("%1: cannot read: it is not a regular file").arg(h.path));
        return;
    } else {
        h.stamp = stampOf(st);
        std::string text;
        // One byte more than the file holds, to see its end without growing the buffer.
        text.resize(std::size_t(st.st_size) + 1);
        std::size_t got = 0;
        for (;;) {
            if (got == text.size()) {
                if (text.size() > std::size_t(kMaxFileSize)) {
                    ::close(fd);
                    fail(h, QStringLiteral("%1: cannot read: it is larger than %2 MB").arg(h.path).arg(kMaxFileSize >> 20));
                    return;
                }
                text.resize(text.size() + 65536); // it grew while we read
            }
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0) {
                    ::close(fd);
                    fail(h, QStringLiteral("%1: cannot read: %2").arg(h.path, errnoText()));
                    return;
                }
                break;
            }
            got += std::size_t(n);
        }
        ::close(fd);
        text.resize(got);
        if (auto err = h.doc.load(std::move(text))) {
            fail(h, QStringLiteral("%1:%2: %3").arg(h.path).arg(err->line).arg(QString::fromStdString(err->what)));
            return;
        }
    }
    // Changes not saved yet go on top of what another writer left.
    for (const Op& op : h.journal)
        applyTo(h.doc, op);
}

// Loads the file again when someone else changed it since it was loaded.
void PrefixRegistry::Impl::refresh(HiveFile& h)
{
    struct stat st {};
    Stamp now;
    if (::lstat(h.fsPath.constData(), &st) == 0)
        now = stampOf(st);
    else if (errno != ENOENT) {
        if (!h.loaded || !h.problem)
            load(h);
        return;
    }
    if (!h.loaded || !(now == h.stamp))
        load(h);
}

} // namespace qb
