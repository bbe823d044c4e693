/*
 * Picks the Wine prefix Quillbrook works on and describes every prefix it looks at. surveyPrefix
 * only reads a prefix's user.reg and system.reg through PrefixRegistry. It keeps the HKCU
 * identities that have a key for at least one version from StationeryStore::versionTexts, along
 * with the code page and any read problems. choosePrefix takes a named prefix first, then the home
 * Wine prefix, then the managed prefixes that hold mail, using a pick remembered under
 * Quillbrook/Prefix/Chosen when there are several. describePrefixes turns that choice into text.
 */
#include "oesettings/MailPrefixes.h"
#include "oesettings/StationeryStore.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineLoader.h"
#include "platform/settings/SettingsStore.h"
#include <QFileInfo>

namespace qb {

namespace {

const QString kApp = QStringLiteral("Quillbrook");
const QString kSection = QStringLiteral("Prefix");
const QString kKey = QStringLiteral("Chosen");

// A text value of a key, read from the files as stored; empty when missing or not text.
QString textValue(PrefixRegistry& reg, const QString& path, const QString& name)
{
    const auto values = reg.values(Hive::CurrentUser, path);
    if (!values)
        return {};
    for (const auto& v : *values) {
        // The first value whose name matches, ignoring case, decides the result. A match of
        // another type returns empty rather than searching further.
        if (v.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (v.type != RegType::Sz && v.type != RegType::ExpandSz)
            return {};
        // The data is read as size/2 UTF-16 units and cut at the first NUL. When there is no NUL,
        // indexOf gives -1 and left(-1) keeps the whole string.
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(v.data.constData()), v.data.size() / 2);
        return text.left(text.indexOf(QChar(0)));
    }
    return {};
}

} // namespace

MailPrefix surveyPrefix(const PrefixPlace& place)
{
    MailPrefix out;
    out.root = place.root;
    out.source = place.source;
    PrefixRegistry reg(place.root + QStringLiteral("/user.reg"), place.root + QStringLiteral("/system.reg"));
    reg.setProblemHandler([](const QString&) {}); // kept in problems(), reported with the prefix
    // A missing Identities key gives an empty list, so the prefix surveys as holding no mail.
    const QStringList ids = reg.subKeys(Hive::CurrentUser, QStringLiteral("Identities")).value_or(QStringList());
    const QString last = textValue(reg, QStringLiteral("Identities"), QStringLiteral("Last User ID"));
    const QStringList known = StationeryStore::versionTexts();
    for (const QString& id : ids) {
        const QString identity = QStringLiteral("Identities\\") + id;
        const QString oe = identity + QStringLiteral("\\Software\\Microsoft\\Outlook Express");
        MailIdentity mi;
        mi.id = id;
        mi.userName = textValue(reg, identity, QStringLiteral("Username"));
        mi.current = id.compare(last, Qt::CaseInsensitive) == 0;
        for (const QString& ver : known) {
            // A version counts when its key exists, even an empty one.
            if (!reg.keyPath(Hive::CurrentUser, oe + QLatin1Char('\\') + ver))
                continue;
            mi.versions << ver;
            // Versions are tried from 5.0 upward, so the lowest version whose Mail key names a
            // stationery wins. This is the same order StationeryStore uses.
            if (mi.stationeryVersion.isEmpty()
                && !textValue(reg, oe + QLatin1Char('\\') + ver + QStringLiteral("\\Mail"), QStringLiteral("Wide Stationery Name")).isEmpty())
                mi.stationeryVersion = ver;
        }
        // An identity with no version key is dropped, so hasMail() counts only identities with
        // Outlook Express settings.
        if (!mi.versions.isEmpty())
            out.identities << mi;
    }
    out.codePage = reg.codePage().number();
    out.problem = reg.problems().join(QLatin1Char(' '));
    return out;
}

std::optional<QString> rememberedPrefix(const SettingsStore& settings)
{
    const auto stored = settings.read(kApp, kSection, kKey, QString());
    // An empty stored string counts as no pick.
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void rememberPrefix(SettingsStore& settings, const QString& root) { settings.write(kApp, kSection, kKey, root); }

PrefixChoice choosePrefix(const PrefixSearchPlaces& places, const QString& ownRoot, const SettingsStore* settings,
                          bool chooseAgain)
{
    PrefixChoice c;
    // A named prefix is returned even when it is unusable, with no fallback to ~/.wine or the
    // managed prefixes.
    if (const auto named = namedPrefix(places)) {
        c.root = named->root;
        c.source = named->source;
        // Quillbrook makes a fresh prefix only where it is named for Quillbrook: a half-made
        // one where Wine is told to look would stand in Wine's way.
        if (const auto why = unusablePrefix(named->root, named->source != QLatin1String("WINEPREFIX"))) {
            c.kind = PrefixChoice::Kind::Unusable;
            c.problem = *why;
        } else {
            c.kind = PrefixChoice::Kind::Named;
        }
        return c;
    }
    // The home Wine prefix is taken as is, neither surveyed nor checked for mail.
    if (const auto wine = homeWinePrefix(places)) {
        c.kind = PrefixChoice::Kind::HomeWine;
        c.root = wine->root;
        c.source = wine->source;
        return c;
    }
    for (const PrefixPlace& place : managedPrefixes(places)) {
        MailPrefix p = surveyPrefix(place);
        (p.hasMail() ? c.found : c.passed) << p;
    }
    if (c.found.isEmpty()) {
        c.kind = PrefixChoice::Kind::NoneFound;
        c.root = ownRoot;
        c.source = QStringLiteral("Quillbrook's own");
        return c;
    }
    if (c.found.size() == 1) {
        c.kind = PrefixChoice::Kind::Found;
        c.root = c.found[0].root;
        c.source = c.found[0].source;
        return c;
    }
    // The remembered pick applies only among two or more candidates, and only with settings and
    // without chooseAgain. It must equal a found root exactly, so a remembered folder that no
    // longer holds mail leads to Choose.
    const auto remembered = settings && !chooseAgain ? rememberedPrefix(*settings) : std::nullopt;
    for (const MailPrefix& p : c.found) {
        if (remembered && p.root == *remembered) {
            c.kind = PrefixChoice::Kind::Remembered;
            c.root = p.root;
            c.source = p.source;
            return c;
        }
    }
    // root and source stay empty here. The caller picks from `found` and may keep the pick with
    // rememberPrefix.
    c.kind = PrefixChoice::Kind::Choose;
    return c;
}

QString describeMail(const MailPrefix& p)
{
    if (!p.problem.isEmpty())
        return QStringLiteral("registry not readable: %1").arg(p.problem);
    if (p.identities.isEmpty())
        return QStringLiteral("no Outlook Express identity; code page %1").arg(p.codePage);
    QStringList ids;
    for (const MailIdentity& i : p.identities) {
        // For example, user Main with id {A} and versions 5.0 and 6.0 gives "Main {A}, Outlook
        // Express 5.0/6.0".
        QString text = i.userName.isEmpty() ? i.id : QStringLiteral("%1 %2").arg(i.userName, i.id);
        text += QStringLiteral(", Outlook Express %1").arg(i.versions.join(QStringLiteral("/")));
        if (i.stationeryVersion.isEmpty())
            text += QStringLiteral(", no stationery chosen yet");
        if (i.current)
            text += QStringLiteral(", current");
        ids << text;
    }
    return QStringLiteral("%1; code page %2").arg(ids.join(QStringLiteral("; ")), QString::number(p.codePage));
}

QString describePrefixes(const PrefixSearchPlaces& places, const QString& ownRoot, const SettingsStore* settings)
{
    // chooseAgain stays false, so a remembered pick shows as the one in use.
    const PrefixChoice c = choosePrefix(places, ownRoot, settings);
    QString out;
    const auto line = [&](const MailPrefix& p, bool used) {
        out += QStringLiteral("%1 %2 (%3)\n    %4\n").arg(used ? QStringLiteral("*") : QStringLiteral(" "), p.root, p.source, describeMail(p));
        // Quillbrook works on the files without Wine; only while Wine runs in the prefix does it
        // need Wine, which cannot run a 32-bit prefix everywhere.
        if (prefixArch(p.root) == WineArch::Win32) {
            if (const WineCommand wine = wineCommand(WineArch::Win32); !wine.ok())
                out += QStringLiteral("    Wine cannot start in it on this machine: %1\n").arg(wine.problem);
        }
    };
    switch (c.kind) {
    case PrefixChoice::Kind::Unusable:
        return QStringLiteral("The prefix named by %1 cannot be used: %2\n").arg(c.source, c.problem);
    case PrefixChoice::Kind::Named:
    case PrefixChoice::Kind::HomeWine:
        // The others found are listed too, unused, so that the user sees what else there is.
        line(surveyPrefix({c.root, c.source}), true);
        // Only the chosen root is canonicalised. A named prefix reached through a symlink is
        // therefore not listed twice, while managed roots are compared as they stand.
        for (const PrefixPlace& place : managedPrefixes(places))
            if (place.root != QFileInfo(c.root).canonicalFilePath())
                line(surveyPrefix(place), false);
        return out;
    default:
        break;
    }
    // For Choose, root is empty, so no prefix is starred.
    for (const MailPrefix& p : c.found)
        line(p, p.root == c.root);
    for (const MailPrefix& p : c.passed)
        line(p, false);
    // Unusable, Named and HomeWine have already returned, so only these two kinds add a closing
    // note.
    if (c.kind == PrefixChoice::Kind::NoneFound)
        out += noMailPrefixText() + QLatin1Char('\n');
    else if (c.kind == PrefixChoice::Kind::Choose)
        out += QStringLiteral("Several prefixes hold Outlook Express; Quillbrook asks which one at its next start.\n");
    return out;
}

QString noMailPrefixText()
{
    return QStringLiteral("No Wine prefix with Outlook Express was found, so Quillbrook shows its own empty prefix. "
                          "To work on yours, start Quillbrook with --prefix FOLDER, or set QUILLBROOK_PREFIX "
                          "to the folder that holds its user.reg.");
}

} // namespace qb
