/*
 * Finds the user's prefixes and judges a named one. namedPrefix takes the first non-empty of the
 * command line and two environment variables, with the home folder expanded. unusablePrefix checks
 * such a folder before use, and homeWinePrefix and managedPrefixes look in ~/.wine and the
 * managers' folders and game files, keeping only folders that hold a user.reg. Each reads what it
 * needs from a PrefixSearchPlaces value, which fromEnvironment fills from the running process.
 */
#include "platform/filesystem/PrefixSearch.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// A game file of Lutris is a few lines; anything far larger is not one.
constexpr qint64 kMaxGameFile = 1 << 20;

QString absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The real folder, or the cleaned path where it cannot be resolved (not there yet).
QString resolved(const QString& path)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? absolute(path) : real;
}

QString expandHome(QString path, const QString& home)
{
    // Only "~", "~/…" and "$HOME/…" are expanded: with home "/home/u", "~/g" gives "/home/u/g" and
    // "$HOME/x" gives "/home/u/x", while "~other/x" and "${HOME}/x" stay as written.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    else if (path.startsWith(QLatin1String("$HOME/")))
        path = home + path.mid(5);
    return path;
}

// A regular file that can be opened for reading; else why not.
std::optional<QString> unreadableFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(path);
    // The file is opened only to test permission, and is closed at once without reading.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("%1 cannot be read (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return std::nullopt;
}

bool holdsUserReg(const QString& folder) { return QFileInfo(folder + QStringLiteral("/user.reg")).isFile(); }

// The prefixes of the game files of Lutris: the value of each "prefix:" line.
QStringList lutrisPrefixes(const QString& gamesFolder, const QString& home)
{
    // Only indented "prefix:" lines match, with the value trimmed on both sides.
    static const QRegularExpression line(QStringLiteral("^\\s+prefix:\\s*(.+?)\\s*$"), QRegularExpression::MultilineOption);
    QStringList out;
    const QDir dir(gamesFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*.yml"), QStringLiteral("*.yaml")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // The size is checked before opening so that a large file is never read; the read is
        // capped again in case the file grew meanwhile.
        if (f.size() > kMaxGameFile || !f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.read(kMaxGameFile));
        for (auto it = line.globalMatch(text); it.hasNext();) {
            QString value = it.next().captured(1);
            // A pair of like quotes, single or double, is stripped; a lone or mismatched quote
            // stays as part of the value.
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                out << expandHome(value, home);
        }
    }
    return out;
}

} // namespace

PrefixSearchPlaces PrefixSearchPlaces::fromEnvironment(const QString& commandLine)
{
    PrefixSearchPlaces p;
    p.commandLine = commandLine;
    // An unset variable reads as empty, just as an empty one, so both count as not named.
    p.quillbrookPrefix = qEnvironmentVariable("QUILLBROOK_PREFIX");
    p.winePrefix = qEnvironmentVariable("WINEPREFIX");
    p.home = QDir::homePath();
    return p;
}

std::optional<PrefixPlace> namedPrefix(const PrefixSearchPlaces& places)
{
    const struct {
        const QString& value;
        const char* source;
    } named[] = {
        {places.commandLine, "--prefix"},
        {places.quillbrookPrefix, "QUILLBROOK_PREFIX"},
        {places.winePrefix, "WINEPREFIX"},
    };
    // The first non-empty source wins; its links are not resolved here, unlike the roots found by
    // searching.
    for (const auto& n : named)
        if (!n.value.isEmpty())
            return PrefixPlace{absolute(expandHome(n.value, places.home)), QString::fromLatin1(n.source)};
    return std::nullopt;
}

std::optional<QString> unusablePrefix(const QString& root, bool allowFresh)
{
    if (root.isEmpty())
        return QStringLiteral("no folder was named");
    const QFileInfo info(root);
    // resolved follows links, so a link that leads to "/" is refused as well.
    if (resolved(root) == QLatin1String("/"))
        return QStringLiteral("%1 is the root of the file system, not a Wine prefix").arg(root);
    // exists follows links: a dangling link reports not existing but is still a link, and gets its
    // own message.
    if (!info.exists()) {
        if (info.isSymLink())
            return QStringLiteral("%1 is a link to %2, which does not exist").arg(root, info.symLinkTarget());
        if (!allowFresh)
            return QStringLiteral("%1 does not exist; Wine makes a prefix there when it first runs in it").arg(root);
        return std::nullopt; // a fresh prefix is made there
    }
    if (!info.isDir())
        return QStringLiteral("%1 is not a folder").arg(root);
    const QString userReg = root + QStringLiteral("/user.reg");
    // A user.reg, even a dangling link, marks an existing prefix; each registry file that is there
    // must open for reading, while a missing system.reg is accepted.
    if (QFileInfo(userReg).exists() || QFileInfo(userReg).isSymLink()) {
        for (const QString& file : {userReg, root + QStringLiteral("/system.reg")}) {
            if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink())
                continue;
            if (auto why = unreadableFile(file))
                return QStringLiteral("the registry of the prefix %1 cannot be used: %2").arg(root, *why);
        }
        return std::nullopt;
    }
    // Read and search permission are needed to look inside the folder for other entries.
    if (::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0)
        return QStringLiteral("%1 cannot be read (%2)").arg(root, QString::fromLocal8Bit(std::strerror(errno)));
    if (!allowFresh)
        return QStringLiteral("%1 is not a Wine prefix yet: it holds no user.reg").arg(root);
    // Hidden and system entries count, so a folder holding only dotfiles is not taken as empty.
    if (!QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return QStringLiteral("%1 is not a Wine prefix: it holds no user.reg, and Quillbrook does not make a prefix "
                              "in a folder that holds other things")
            .arg(root);
    return std::nullopt;
}

std::optional<PrefixPlace> homeWinePrefix(const PrefixSearchPlaces& places)
{
    if (places.home.isEmpty())
        return std::nullopt;
    const QString wine = places.home + QStringLiteral("/.wine");
    if (!holdsUserReg(wine))
        return std::nullopt;
    // The resolved root is reported, so a linked ~/.wine gives its target.
    return PrefixPlace{resolved(wine), QStringLiteral("~/.wine")};
}

QList<PrefixPlace> managedPrefixes(const PrefixSearchPlaces& places)
{
    QList<PrefixPlace> out;
    if (places.home.isEmpty())
        return out;
    const QString& home = places.home;
    QSet<QString> seen;
    const auto consider = [&](const QString& folder, const QString& source) {
        // Each candidate goes through its real path, so two entries that lead to one folder are
        // kept once, with the first source found.
        const QString real = QFileInfo(folder).canonicalFilePath();
        // A link that leads nowhere, or round in a loop, has no real folder.
        if (real.isEmpty() || real == QLatin1String("/") || seen.contains(real) || !holdsUserReg(real))
            return;
        seen.insert(real);
        out << PrefixPlace{real, source};
    };
    // Folders of prefixes: each entry one level down is a prefix of that manager.
    const struct {
        const char* folder;
        const char* source;
    } managers[] = {
        {"/.local/share/bottles/bottles", "Bottles"},
        {"/.var/app/com.usebottles.bottles/data/bottles/bottles", "Bottles (Flatpak)"},
        {"/.PlayOnLinux/wineprefix", "PlayOnLinux"},
        {"/.cxoffice", "CrossOver"},
        {"/Library/Application Support/CrossOver/Bottles", "CrossOver"},
    };
    for (const auto& m : managers) {
        const QDir dir(home + QLatin1String(m.folder));
        // Hidden folders count too; sorting by name keeps the order stable, and a manager folder
        // that is absent lists nothing.
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            consider(dir.filePath(name), QString::fromLatin1(m.source));
    }
    // Lutris names each game's prefix in the game's file (the older and the newer place).
    for (const char* games : {"/.config/lutris/games", "/.local/share/lutris/games"})
        for (const QString& prefix : lutrisPrefixes(home + QLatin1String(games), home))
            consider(prefix, QStringLiteral("Lutris"));
    return out;
}

} // namespace qb
