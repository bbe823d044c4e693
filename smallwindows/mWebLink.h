#pragma once
// The links to the maker's web site: its two pages, opened with the user's browser.
#include <QString>

namespace qb {

class SettingsStore;
class ShellServices;

// The reserved example domain until a real site is set: [Links] Site in the settings.
inline const QString kDefaultMakerSite = QStringLiteral("https://www.corvinel.example");

// The maker's site from the settings: an http or https address without a trailing
// slash; the default for anything else, so that a link never opens a local file or program.
QString MakerSite(const SettingsStore& settings);
QString HomePageAddress(const SettingsStore& settings);
QString HelpPageAddress(const SettingsStore& settings);

// Hands url to the user's browser. A link that cannot be opened fails without a message.
void OpenWebLink(ShellServices& shell, const QString& url);

} // namespace qb
