#pragma once
// The registry of a Wine prefix: user.reg (current user) and system.reg (machine), in
// Wine's own text format, kept loss-free, saved atomically under a lock.
//
// Each file is loaded once and kept in memory; before every operation its size, time and
// inode are compared with what was loaded, and a file changed by someone else is loaded
// again. Writes take a lock on the registry (user.reg.lock beside user.reg), bring the file
// up to date, and replace it through a temporary file in the same folder. Writes made
// inside a batch are saved together at the end of the outermost batch, which holds the
// lock throughout; a write outside a batch is saved at once.
//
// A file that cannot be read is never written: its keys read as missing, writes to it are
// refused with RegError::BadDb, a batch that looks for a key in it fails with its reason,
// and the reason ("file:line: what") goes to standard error and to the problem handler,
// once. A batch that cannot be saved (the lock cannot be taken, the file cannot be
// replaced) writes nothing and says why in its outcome, which the one who ran the batch
// reports.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTree.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

class PrefixRegistry : public Registry, public RegistryTree {
public:
    PrefixRegistry(QString userRegPath, QString systemRegPath);
    ~PrefixRegistry() override;

    RegStatus openKey(std::uint32_t hive, std::string_view subKey, std::uint32_t options,
                      std::uint32_t access, RegHandle* out) override;
    RegStatus queryInfoKey(RegHandle key, std::uint32_t* maxValueDataLen) override;
    RegStatus queryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                         std::uint8_t* data, std::uint32_t* size) override;
    RegStatus setValue(RegHandle key, std::string_view name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t size) override;
    RegStatus closeKey(RegHandle key) override;
    // From system.reg, read again when that file changes.
    const CodePage& codePage() override;
    void beginBatch() override;
    void endBatch() override;
    void abandonBatch(RegStatus status, std::string reason) override;
    BatchOutcome batchOutcome() const override;

    // A registry file that cannot be read (file, line, what is wrong), or one that could
    // not be saved. Each problem is printed to standard error and passed to the handler
    // once; problems found before a handler was set are passed when it is set.
    void setProblemHandler(std::function<void(const QString&)> handler);
    QStringList problems() const;
    // Why the hive's file cannot be read now; nullopt when it can (or does not exist yet).
    std::optional<QString> fileProblem(std::uint32_t hive);

    // Asked just before a saved file replaces the old one: a reason not to replace it
    // (another program took charge of the files meanwhile), or nullopt. The save then
    // fails with that reason and the file is left as it was.
    void setSaveCheck(std::function<std::optional<QString>()> check);
    // Asked while a batch waits for the lock held by another program: true ends the wait,
    // and the batch fails (the program is asked to end and must not wait the full time).
    void setGiveUp(std::function<bool()> giveUp);

    // The tree of keys, for the tool that prepares a prefix (quillbrook-reg).
    using ValueData = RegistryTree::ValueData;
    RegStatus createKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteKey(std::uint32_t hive, const QString& path) override;
    RegStatus deleteValue(std::uint32_t hive, const QString& path, const QString& name) override;
    RegStatus setValueData(std::uint32_t hive, const QString& path, const QString& name,
                           std::uint32_t type, const QByteArray& stored) override;
    std::optional<QString> keyPath(std::uint32_t hive, const QString& path) override;  // as spelled in the file
    std::optional<QStringList> subKeys(std::uint32_t hive, const QString& path) override;
    std::optional<std::vector<ValueData>> values(std::uint32_t hive, const QString& path) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qb
