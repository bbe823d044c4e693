/*
 * Provides the shell services with Qt. Addresses go to QDesktopServices. startProgram() parses a
 * Windows command line, maps the program to a host file and starts it detached. A file starting
 * with MZ runs through wine with WINEPREFIX set; any other file must be executable. Parsing and
 * starting use the same hostFile() lookup, so that lookup decides where an unquoted program name
 * ends.
 */
#include "platform/shell/ShellServices.h"
#include "platform/registry/WineLoader.h"
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

namespace qb {

namespace {

bool hasExtension(const QString& windowsPath)
{
    // Only the last backslash component counts: "C:\a.b\prog" has no extension. With no backslash,
    // lastIndexOf gives -1 and the whole path is used.
    const QString last = windowsPath.mid(windowsPath.lastIndexOf(QLatin1Char('\\')) + 1);
    return last.contains(QLatin1Char('.'));
}

// A Windows program starts with the "MZ" of its DOS header.
bool isWindowsProgram(const QString& hostPath)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) && f.read(2) == "MZ";
}

} // namespace

CommandLine CommandLine::parse(const QString& commandLine, const std::function<bool(const QString&)>& isFile)
{
    const QString line = commandLine.trimmed();
    CommandLine out;
    QString rest;
    if (line.startsWith(QLatin1Char('"'))) {
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        // An unclosed quote makes the rest of the line the program, with no arguments.
        out.program = close < 0 ? line.mid(1) : line.mid(1, close - 1);
        rest = close < 0 ? QString() : line.mid(close + 1);
    } else {
        auto names = [&](const QString& p) { return isFile(p) || (!hasExtension(p) && isFile(p + ".exe")); };
        // "C:\Program Files\x\prog.exe /a": try "C:\Program", then "C:\Program Files\x\prog.exe", ...
        qsizetype end = line.indexOf(QLatin1Char(' '));
        // Each blank in turn ends a candidate. The first candidate that names a file wins, tried
        // as given or with .exe when it has no extension.
        while (end >= 0 && !names(line.left(end)))
            end = line.indexOf(QLatin1Char(' '), end + 1);
        // For "prog /a" where nothing names a file, end becomes 4 and the program is "prog".
        if (end < 0 && !names(line)) // nothing names a file: the first word is the program
            end = line.indexOf(QLatin1Char(' '));
        out.program = end < 0 ? line : line.left(end);
        rest = end < 0 ? QString() : line.mid(end + 1);
    }
    // QProcess::splitCommand splits on blanks and keeps double-quoted text together.
    out.arguments = QProcess::splitCommand(rest);
    return out;
}

QtShellServices::QtShellServices(PathMapper toHost, QString prefixRoot, QString wine)
    : m_toHost(std::move(toHost)), m_prefixRoot(std::move(prefixRoot)),
      m_wine(wine.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("wine")) : std::move(wine))
{
}

bool QtShellServices::openUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

std::optional<QString> QtShellServices::hostFile(const QString& windowsPath) const
{
    // Tries the path as given, then with .exe added. The second try is skipped when the last
    // component already has an extension.
    for (const QString& candidate : {windowsPath, windowsPath + QStringLiteral(".exe")}) {
        if (candidate != windowsPath && hasExtension(windowsPath))
            break;
        const auto host = m_toHost ? m_toHost(candidate) : std::nullopt;
        if (host && QFileInfo(*host).isFile())
            return host;
    }
    return std::nullopt;
}

bool QtShellServices::startProgram(const QString& commandLine)
{
    const CommandLine cmd = CommandLine::parse(commandLine, [this](const QString& p) { return hostFile(p).has_value(); });
    const auto host = cmd.program.isEmpty() ? std::nullopt : hostFile(cmd.program);
    if (!host)
        return false;

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (isWindowsProgram(*host)) {
        // When no wine was found, WineCommand{} is used; an empty program from either branch makes
        // the start fail.
        const WineCommand wine = m_wine.isEmpty() ? WineCommand{} : wineCommand(prefixArch(m_prefixRoot), m_wine);
        if (wine.program.isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefixRoot);
        wine.addTo(env);
        process.setProcessEnvironment(env);
        process.setProgram(wine.program);
        // wine receives the program's Windows path, not the host path, followed by the arguments.
        process.setArguments(QStringList{cmd.program} + cmd.arguments);
    } else {
        if (!QFileInfo(*host).isExecutable())
            return false;
        process.setProgram(*host);
        process.setArguments(cmd.arguments);
    }
    // Run from the program's own folder, as Windows starts programs found by path.
    process.setWorkingDirectory(QFileInfo(*host).absolutePath());
    return process.startDetached();
}

void QtShellServices::beep() { QApplication::beep(); }

} // namespace qb
