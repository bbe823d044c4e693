/*
 * Builds the addresses of the maker's two web pages from the [Links] Site setting, which MakerSite
 * checks and trims first, and OpenWebLink hands any address to the shell to open.
 */
#include "smallwindows/mWebLink.h"
#include "platform/shell/ShellServices.h"
#include "helpers/mGlobalFunctions.h"
#include <QUrl>

namespace qb {

QString MakerSite(const SettingsStore& settings)
{
    QString site = ReadAppSetting(settings, QStringLiteral("Links"), QStringLiteral("Site"), kDefaultMakerSite).trimmed();
    // Every trailing slash goes, so appending a page path that starts with one never gives a
    // double slash.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    const QUrl url(site, QUrl::StrictMode);
    const bool web = url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                     && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
    return web ? site : kDefaultMakerSite;
}

QString HomePageAddress(const SettingsStore& settings) { return MakerSite(settings) + QStringLiteral("/home.html?Stat"); }

QString HelpPageAddress(const SettingsStore& settings)
{
    return MakerSite(settings) + QStringLiteral("/StationeryHelp.html");
}

void OpenWebLink(ShellServices& shell, const QString& url) { shell.openUrl(url); }

} // namespace qb
