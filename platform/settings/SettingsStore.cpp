/*
 * Keeps settings as one INI file per application in m_folder, read and written through QSettings.
 * Outside a batch, each call opens its own QSettings and each write syncs at once. Inside a batch,
 * open() shares one QSettings per application, and the files sync when the outermost endBatch()
 * runs.
 */
#include "platform/settings/SettingsStore.h"
#include "platform/filesystem/PrivateFolder.h"
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace qb {

IniSettingsStore::IniSettingsStore(QString folder) : m_folder(std::move(folder)) {}

IniSettingsStore::~IniSettingsStore()
{
    // Ends any batches still open, so values written inside them still reach the disk.
    while (m_batchDepth > 0)
        endBatch();
}

void IniSettingsStore::beginBatch() { ++m_batchDepth; }

void IniSettingsStore::endBatch()
{
    // An end without a begin is ignored. At depth 2 the first end only drops to 1, and the second
    // syncs and closes every open file.
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    for (auto& [app, settings] : m_open)
        settings->sync();
    m_open.clear();
}

QSettings& IniSettingsStore::open(const QString& app) const
{
    // operator[] adds an empty pointer for a new application, which the next line fills; later
    // calls in the batch reuse it.
    auto& s = m_open[app];
    if (!s)
        s = std::make_unique<QSettings>(fileFor(app), QSettings::IniFormat);
    return *s;
}

QString IniSettingsStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quillbrook");
}

QString IniSettingsStore::fileFor(const QString& app) const { return m_folder + QLatin1Char('/') + app + QStringLiteral(".ini"); }

std::optional<QString> IniSettingsStore::read(const QString& app, const QString& section, const QString& key,
                                              const QString& fallback) const
{
    // Inside a batch the value comes from the shared QSettings, so it includes writes not yet
    // synced.
    if (m_batchDepth > 0) {
        const QVariant v = open(app).value(section + QLatin1Char('/') + key);
        return v.isValid() ? v.toString() : fallback;
    }
    QSettings s(fileFor(app), QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return std::nullopt;
    const QVariant v = s.value(section + QLatin1Char('/') + key);
    if (!v.isValid())
        return fallback;
    return v.toString();
}

bool IniSettingsStore::write(const QString& app, const QString& section, const QString& key, const QString& value)
{
    // The file is the user's alone from its first byte; QSettings keeps the mode of a file
    // it rewrites.
    const QString file = fileFor(app);
    // NewOnly leaves a file made meanwhile untouched. The file is only made when the folder could
    // be made.
    if (!QFile::exists(file) && makePrivatePath(m_folder)) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            f.close();
    }
    if (m_batchDepth > 0) {
        QSettings& s = open(app);
        s.setValue(section + QLatin1Char('/') + key, value);
        return s.status() == QSettings::NoError && !QFileInfo(file).isDir();
    }
    QSettings s(file, QSettings::IniFormat);
    s.setValue(section + QLatin1Char('/') + key, value);
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace qb
