#pragma once
// Per-user application settings addressed by application, section and key.
#include <QString>
#include <QSettings>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, `fallback` when nothing is stored, nullopt when the store cannot be read.
    virtual std::optional<QString> read(const QString& app, const QString& section, const QString& key,
                                        const QString& fallback) const = 0;
    virtual bool write(const QString& app, const QString& section, const QString& key, const QString& value) = 0;
    // Writes between these two may reach the disk together, at the end (a store that writes
    // through may ignore them). Batches nest; the outermost end writes.
    virtual void beginBatch() {}
    virtual void endBatch() {}
};

// One batch for the life of this object.
class SettingsBatch {
public:
    explicit SettingsBatch(SettingsStore& store) : m_store(store) { m_store.beginBatch(); }
    ~SettingsBatch() { m_store.endBatch(); }
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

private:
    SettingsStore& m_store;
};

// INI files, one per application, under a folder (by default $XDG_CONFIG_HOME/quillbrook).
// Every write outside a batch is on disk when it returns; each costs a file rewrite and a
// flush to disk, so the eight values stored as the windows close go in one batch.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(QString folder = defaultFolder());
    ~IniSettingsStore() override;
    static QString defaultFolder();
    QString fileFor(const QString& app) const;

    std::optional<QString> read(const QString& app, const QString& section, const QString& key,
                                const QString& fallback) const override;
    bool write(const QString& app, const QString& section, const QString& key, const QString& value) override;
    void beginBatch() override;
    void endBatch() override;

private:
    QSettings& open(const QString& app) const;

    QString m_folder;
    int m_batchDepth = 0;
    // Open files of the running batch, by application.
    mutable std::map<QString, std::unique_ptr<QSettings>> m_open;
};

} // namespace qb
