// What the registry's source files share: the hives in memory, the changes waiting to be
// saved, and the state behind the handles. Nobody outside platform/registry includes it.
#pragma once

#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineHive.h"
#include <QString>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace qb {

namespace prefixregistry {

inline constexpr RegStatus kKeyDeleted = 1018; // ERROR_KEY_DELETED: the key went away under an open handle
inline constexpr RegStatus kSharingViolation = 32; // ERROR_SHARING_VIOLATION: another program has the file

struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
};

inline Stamp stampOf(const struct stat& st)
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

inline std::u16string toUnits(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

inline QString fromUnits(std::u16string_view s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// A trailing backslash names the same key; an empty component names none.
inline std::optional<std::u16string> normalise(std::u16string path)
{
    if (!path.empty() && path.back() == u'\\')
        path.pop_back();
    if (path.empty())
        return path;
    if (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != std::u16string::npos)
        return std::nullopt;
    return path;
}

inline WineHive::Change applyTo(WineHive& doc, const Op& op)
{
    switch (op.kind) {
    case OpKind::SetValue: return doc.setValue(op.path, op.name, op.type, op.data);
    case OpKind::DeleteValue: return doc.deleteValue(op.path, op.name);
    case OpKind::CreateKey: return doc.createKey(op.path);
    case OpKind::DeleteKey: return doc.deleteKey(op.path);
    }
    return WineHive::Change::None;
}

inline QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace prefixregistry

using namespace prefixregistry;

struct PrefixRegistry::Impl {
    HiveFile hives[2];
    QByteArray lockPath;
    int lockFd = -1;
    bool locked = false;
    int depth = 0;
    BatchOutcome outcome; // of the batch now open: a failure known so far
    BatchOutcome last;    // of the last outermost batch
    std::function<std::optional<QString>()> saveCheck;
    std::function<bool()> giveUp;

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

    HiveFile* hiveOf(std::uint32_t hive);
    void report(const QString& message);
    void fail(HiveFile& h, const QString& message);
    void load(HiveFile& h);
    void refresh(HiveFile& h);
    bool lock();
    void unlock();
    BatchOutcome save(HiveFile& h);
    void begin();
    void abandon(RegStatus status, std::string reason);
    // A key looked for in a file that cannot be read: a batch cannot do its work without
    // it, so it fails with the file's reason rather than taking every key for missing.
    void unreadable(const HiveFile& h)
    {
        if (h.problem)
            abandon(RegError::BadDb, QStringLiteral("Nothing was written: %1").arg(*h.problem).toStdString());
    }
    void end();
    RegStatus apply(HiveFile& h, Op op, RegStatus noKey);
    RegStatus write(HiveFile& h, Op op, RegStatus noKey = RegError::FileNotFound);
    Handle* handle(RegHandle key);
    HiveFile* reach(const Handle& hd);
    std::optional<RegStatus> resolve(std::uint32_t hive, const QString& path, HiveFile*& h, std::u16string& p);
};

} // namespace qb
