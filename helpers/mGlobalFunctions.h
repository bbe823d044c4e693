#pragma once
#include <QString>

class QWidget;

namespace qb {

class SettingsStore;

inline const QString kAppTitle = QStringLiteral("Quillbrook");

void MakeWindowTopmost(QWidget* window);
// Failures are swallowed: a read that fails yields an empty text, not the default.
void SaveAppSetting(SettingsStore& store, const QString& section, const QString& key, const QString& value);
QString ReadAppSetting(const SettingsStore& store, const QString& section, const QString& key, const QString& def);
// The path ending in exactly one backslash.
QString EnsureTrailingBackslash(const QString& path);

} // namespace qb
