#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineHive.h"
#include "platform/registry/WineRegText.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace qb {

namespace {

constexpr RegStatus kKeyDeleted = 1018; // ERROR_KEY_DELETED: the key went away under an open handle
constexpr RegStatus kSharingViolation = 32; // ERROR_SHARING_VIOLATION: another program has the file

struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

enum class OpKind { SetValue, DeleteValue, CreateKey, DeleteKey };

struct Op {
    OpKind kind;
    std::u16string path;
    std::u16string name;
    std::uint32_t type = 0;
    std::string data;
};

struct HiveFile {
    QString path;
    QByteArray fsPath;
    std::string emptyHeader;
    WineHive doc;
    bool loaded = false;
    Stamp stamp;
    std::optional<QString> problem;
    std::vector<Op> journal; // changes since the last save, replayed on a reload
};

std::u16string toUnits(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

QString fromUnits(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// A trailing backslash names the same key; an empty component names none.
std::optional<std::u16string> normalise(std::u16string path)
{
    if (!path.empty() && path.back() == u'\\')
        path.pop_back();
    if (path.empty())
        return path;
    if (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != std::u16string::npos)
        return std::nullopt;
    return path;
}

WineHive::Change applyTo(WineHive& doc, const Op& op)
{
    switch (op.kind) {
    case OpKind::SetValue: return doc.setValue(op.path, op.name, op.type, op.data);
    case OpKind::DeleteValue: return doc.deleteValue(op.path, op.name);
    case OpKind::CreateKey: return doc.createKey(op.path);
    case OpKind::DeleteKey: return doc.deleteKey(op.path);
    }
    return WineHive::Change::None;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

constexpr std::chrono::seconds kLockWait{5};
// Larger registry files are refused rather than read: no real one comes near.
constexpr off_t kMaxFileSize = off_t(256) << 20;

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

struct PrefixRegistry::Impl {
    HiveFile hives[2];
    QByteArray lockPath;
    int lockFd = -1;
    bool locked = false;
    int depth = 0;
    BatchOutcome outcome; // of the batch now open: a failure known so far
    BatchOutcome last;    // of the last outermost batch
    std::function<std::optional<QString>()> saveCheck;

    struct Handle {
        int hive;
        std::u16string path;
        std::uint32_t access;
    };
    std::unordered_map<RegHandle, Handle> handles;
    RegHandle nextHandle = 1;

    CodePage codePage;
    Stamp codePageFrom; // the stamp of system.reg it was read from
    bool codePageRead = false;
    unsigned long batches = 0;       // outermost batches begun
    unsigned long codePageBatch = 0; // the batch in which it was last checked

    std::function<void(const QString&)> handler;
    QStringList problems;
    qsizetype delivered = 0;

    HiveFile* hiveOf(std::uint32_t hive)
    {
        if (hive == Hive::CurrentUser)
            return &hives[0];
        if (hive == Hive::LocalMachine)
            return &hives[1];
        return nullptr;
    }

    void report(const QString& message)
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

    void fail(HiveFile& h, const QString& message)
    {
        h.problem = message;
        h.doc.reset(h.emptyHeader);
        report(message);
    }

    void load(HiveFile& h)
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
    void refresh(HiveFile& h)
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

    // The lock that keeps our writers (Quillbrook, quillbrook-reg) from losing each other's
    // changes. It is never followed through a link, and a holder that does not let go
    // within kLockWait ends the batch rather than freezing the caller.
    bool lock()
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

    void unlock()
    {
        if (locked)
            ::flock(lockFd, LOCK_UN);
        locked = false;
    }

    BatchOutcome save(HiveFile& h)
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

    void begin()
    {
        if (depth++ == 0) {
            ++batches;
            outcome = {};
            locked = lock();
        }
    }

    void abandon(RegStatus status, std::string reason)
    {
        if (depth > 0 && outcome.ok())
            outcome = {status, std::move(reason)};
    }

    void end()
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

    // One change, inside the batch that will save it.
    RegStatus apply(HiveFile& h, Op op, RegStatus noKey)
    {
        if (!outcome.ok())
            return outcome.status;
        refresh(h);
        if (h.problem)
            return RegError::BadDb;
        switch (applyTo(h.doc, op)) {
        case WineHive::Change::NoKey: return noKey;
        case WineHive::Change::NoValue: return RegError::FileNotFound;
        case WineHive::Change::None:
        case WineHive::Change::Changed: break;
        }
        h.journal.push_back(std::move(op));
        return RegError::Success;
    }

    RegStatus write(HiveFile& h, Op op, RegStatus noKey = RegError::FileNotFound)
    {
        const bool own = depth == 0;
        if (own)
            begin();
        RegStatus status = apply(h, std::move(op), noKey);
        if (own) {
            end();
            if (status == RegError::Success)
                status = last.status;
        }
        return status;
    }

    Handle* handle(RegHandle key)
    {
        auto it = handles.find(key);
        return it == handles.end() ? nullptr : &it->second;
    }

    // The hive up to date and the key still there.
    HiveFile* reach(const Handle& hd)
    {
        HiveFile& h = hives[hd.hive];
        refresh(h);
        if (h.problem || !h.doc.exists(hd.path))
            return nullptr;
        return &h;
    }

    // For the wide-character calls: the hive and the normalised path, or a status.
    std::optional<RegStatus> resolve(std::uint32_t hive, const QString& path, HiveFile*& h, std::u16string& p)
    {
        h = hiveOf(hive);
        if (!h)
            return RegError::InvalidHandle;
        auto n = normalise(toUnits(path));
        if (!n || !WineHive::checkPath(*n).empty())
            return RegError::InvalidParameter;
        p = std::move(*n);
        return std::nullopt;
    }
};

PrefixRegistry::PrefixRegistry(QString userRegPath, QString systemRegPath) : d(std::make_unique<Impl>())
{
    const QString paths[2] = {std::move(userRegPath), std::move(systemRegPath)};
    const char* roots[2] = {"REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", "REGISTRY\\\\Machine"};
    for (int i = 0; i < 2; ++i) {
        d->hives[i].path = paths[i];
        d->hives[i].fsPath = QFile::encodeName(paths[i]);
        d->hives[i].emptyHeader = std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + roots[i] + "\n\n#arch=win64\n";
    }
    d->lockPath = d->hives[0].fsPath + ".lock";
}

PrefixRegistry::~PrefixRegistry()
{
    while (d->depth > 0)
        d->end();
    if (d->lockFd >= 0)
        ::close(d->lockFd);
}

RegStatus PrefixRegistry::openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t, std::uint32_t access,
                                  RegHandle* out)
{
    if (!out)
        return RegError::InvalidParameter;
    *out = 0;
    HiveFile* h = d->hiveOf(hive);
    if (!h)
        return RegError::InvalidHandle;
    auto path = normalise(codePage().decode(subKey));
    if (!path)
        return RegError::FileNotFound;
    d->refresh(*h);
    if (h->problem || !h->doc.exists(*path))
        return RegError::FileNotFound;
    const RegHandle handle = d->nextHandle++;
    d->handles.emplace(handle, Impl::Handle{h == &d->hives[0] ? 0 : 1, std::move(*path), access});
    *out = handle;
    return RegError::Success;
}

RegStatus PrefixRegistry::queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    HiveFile* h = d->reach(*hd);
    if (!h)
        return kKeyDeleted;
    if (maxValueDataLen)
        *maxValueDataLen = h->doc.maxValueSize(hd->path);
    return RegError::Success;
}

RegStatus PrefixRegistry::queryValue(RegHandle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    if (!(hd->access & RegAccess::QueryValue))
        return RegError::AccessDenied;
    HiveFile* h = d->reach(*hd);
    if (!h)
        return kKeyDeleted;
    const CodePage& cp = codePage();
    const WineHive::Value* v = h->doc.findValue(hd->path, cp.decode(name));
    if (!v)
        return RegError::FileNotFound;
    // Strings are kept in UTF-16 and come back in the ANSI code page.
    const std::string ansi = winereg::isStringType(v->type) ? cp.encode(winereg::unitsOf(v->data)) : std::string();
    const std::string& bytes = winereg::isStringType(v->type) ? ansi : v->data;
    if (type)
        *type = v->type;
    if (!data) {
        if (size)
            *size = std::uint32_t(bytes.size());
        return RegError::Success;
    }
    if (!size)
        return RegError::InvalidParameter;
    if (*size < bytes.size()) {
        *size = std::uint32_t(bytes.size());
        return RegError::MoreData;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *size = std::uint32_t(bytes.size());
    return RegError::Success;
}

RegStatus PrefixRegistry::setValue(RegHandle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size)
{
    Impl::Handle* hd = d->handle(key);
    if (!hd)
        return RegError::InvalidHandle;
    if (!(hd->access & RegAccess::SetValue))
        return RegError::AccessDenied;
    if (!data && size)
        return RegError::InvalidParameter;
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    const CodePage& cp = codePage();
    if (name.size() > WineHive::kMaxValueName)
        return RegError::InvalidParameter;
    Op op{OpKind::SetValue, hd->path, cp.decode(name), type,
          winereg::isStringType(type) ? winereg::bytesOf(cp.decode(bytes)) : std::string(bytes)};
    return d->write(d->hives[hd->hive], std::move(op), kKeyDeleted);
}

RegStatus PrefixRegistry::closeKey(RegHandle key)
{
    return d->handles.erase(key) ? RegError::Success : RegError::InvalidHandle;
}

const CodePage& PrefixRegistry::codePage()
{
    HiveFile& machine = d->hives[1];
    // Within a batch system.reg is looked at once: an apply converts dozens of texts.
    if (d->codePageRead && d->depth > 0 && d->codePageBatch == d->batches)
        return d->codePage;
    d->codePageBatch = d->batches;
    d->refresh(machine);
    if (d->codePageRead && machine.stamp == d->codePageFrom)
        return d->codePage;
    d->codePageRead = true;
    d->codePageFrom = machine.stamp;
    d->codePage = CodePage();
    const WineHive::Value* acp = machine.doc.findValue(u"System\\CurrentControlSet\\Control\\Nls\\CodePage", u"ACP");
    if (!acp || !winereg::isStringType(acp->type))
        return d->codePage;
    std::u16string text = winereg::unitsOf(acp->data);
    text = text.substr(0, text.find(u'\0'));
    const auto number = CodePage::parseNumber(text);
    auto page = number ? CodePage::fromNumber(*number) : std::nullopt;
    if (page)
        d->codePage = std::move(*page);
    else
        d->report(QStringLiteral("%1: the ANSI code page \"%2\" (value ACP of System\\CurrentControlSet\\Control\\Nls\\CodePage) "
                                 "is not one this system can convert; Windows-1252 is used instead.")
                      .arg(machine.path, fromUnits(text)));
    return d->codePage;
}

void PrefixRegistry::beginBatch() { d->begin(); }
void PrefixRegistry::endBatch() { d->end(); }
void PrefixRegistry::abandonBatch(RegStatus status, std::string reason) { d->abandon(status, std::move(reason)); }
BatchOutcome PrefixRegistry::batchOutcome() const { return d->depth > 0 ? d->outcome : d->last; }

void PrefixRegistry::setSaveCheck(std::function<std::optional<QString>()> check) { d->saveCheck = std::move(check); }

void PrefixRegistry::setProblemHandler(std::function<void(const QString&)> handler)
{
    d->handler = std::move(handler);
    if (!d->handler)
        return;
    while (d->delivered < d->problems.size())
        d->handler(d->problems.at(d->delivered++));
}

QStringList PrefixRegistry::problems() const { return d->problems; }

RegStatus PrefixRegistry::createKey(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    return d->write(*h, Op{OpKind::CreateKey, std::move(p), {}, 0, {}});
}

RegStatus PrefixRegistry::deleteKey(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    if (p.empty())
        return RegError::AccessDenied; // the hive itself
    return d->write(*h, Op{OpKind::DeleteKey, std::move(p), {}, 0, {}});
}

RegStatus PrefixRegistry::deleteValue(std::uint32_t hive, const QString& path, const QString& name)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    return d->write(*h, Op{OpKind::DeleteValue, std::move(p), toUnits(name), 0, {}});
}

RegStatus PrefixRegistry::setValueData(std::uint32_t hive, const QString& path, const QString& name,
                                       std::uint32_t type, const QByteArray& stored)
{
    HiveFile* h;
    std::u16string p;
    if (auto st = d->resolve(hive, path, h, p))
        return *st;
    if (std::size_t(name.size()) > WineHive::kMaxValueName)
        return RegError::InvalidParameter;
    return d->write(*h, Op{OpKind::SetValue, std::move(p), toUnits(name), type, stored.toStdString()});
}

std::optional<QString> PrefixRegistry::keyPath(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    d->refresh(*h);
    if (h->problem)
        return std::nullopt;
    auto spelled = h->doc.spelling(p);
    if (!spelled)
        return std::nullopt;
    return fromUnits(*spelled);
}

std::optional<QStringList> PrefixRegistry::subKeys(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    d->refresh(*h);
    if (h->problem || !h->doc.exists(p))
        return std::nullopt;
    QStringList out;
    for (const auto& name : h->doc.subKeyNames(p))
        out << fromUnits(name);
    return out;
}

std::optional<std::vector<PrefixRegistry::ValueData>> PrefixRegistry::values(std::uint32_t hive, const QString& path)
{
    HiveFile* h;
    std::u16string p;
    if (d->resolve(hive, path, h, p))
        return std::nullopt;
    d->refresh(*h);
    if (h->problem || !h->doc.exists(p))
        return std::nullopt;
    std::vector<ValueData> out;
    if (const WineHive::Key* k = h->doc.find(p))
        for (const auto& v : k->values())
            out.push_back({fromUnits(v.name), v.type, QByteArray(v.data.data(), qsizetype(v.data.size()))});
    return out;
}

} // namespace qb
