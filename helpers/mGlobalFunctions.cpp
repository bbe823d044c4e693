/*
 * Every setting is filed under the application's title, and platform calls get the names the rest
 * of the code uses.
 */
#include "helpers/mGlobalFunctions.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/Form.h"

namespace qb {

void MakeWindowTopmost(QWidget* window) { SetTopmost(window); }

void SaveAppSetting(SettingsStore& store, const QString& section, const QString& key, const QString& value)
{
    store.write(kAppTitle, section, key, value);
}

QString ReadAppSetting(const SettingsStore& store, const QString& section, const QString& key, const QString& def)
{
    return store.read(kAppTitle, section, key, def).value_or(QString());
}

QString EnsureTrailingBackslash(const QString& path)
{
    QString s = path;
    // All trailing backslashes go before one is added: "C:\a\\" becomes "C:\a\", and an empty path
    // becomes a lone backslash.
    while (s.endsWith(QLatin1Char('\\')))
        s.chop(1);
    return s + QLatin1Char('\\');
}

} // namespace qb
