#pragma once
// Per-user application settings addressed by application, section and key.
#include <QString>
#include <optional>

namespace qb {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, `fallback` when nothing is stored, nullopt when the store cannot be read.
    virtual std::optional<QString> read(const QString& app, const QString& section, const QString& key,
                                        const QString& fallback) const = 0;
    virtual bool write(const QString& app, const QString& section, const QString& key, const QString& value) = 0;
};

// INI files, one per application, under a folder (by default $XDG_CONFIG_HOME/quillbrook).
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(QString folder = defaultFolder());
    static QString defaultFolder();
    QString fileFor(const QString& app) const;

    std::optional<QString> read(const QString& app, const QString& section, const QString& key,
                                const QString& fallback) const override;
    bool write(const QString& app, const QString& section, const QString& key, const QString& value) override;

private:
    QString m_folder;
};

} // namespace qb
