// Finding the user's prefix: the order of the places, each Wine manager's layout on folders
// made here, prefixes without Outlook Express left out, a broken registry reported and
// passed over, links that loop or lead to the root, and folders that are no prefix.
#include "oesettings/MailPrefixes.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/settings/SettingsStore.h"
#include "tests/oesettings/RegTestSupport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace {

constexpr auto CU = Hive::CurrentUser;

// A prefix under `home`; with an identity that has Outlook Express settings unless bare.
QString makePrefix(const QString& home, const QString& relative, bool withMail = true, const char* ver = "6.0")
{
    const QString root = home + QLatin1Char('/') + relative;
    EXPECT_TRUE(QDir().mkpath(root));
    writeAll(root + "/user.reg", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n");
    writeAll(root + "/system.reg", systemRegWithCodePage("1251"));
    PrefixRegistry reg(root + "/user.reg", root + "/system.reg");
    EXPECT_EQ(reg.createKey(CU, "Identities"), 0);
    if (!withMail) {
        // Identities of other programs, without Outlook Express settings.
        EXPECT_EQ(reg.createKey(CU, "Identities\\{9}\\Software\\Other"), 0);
        return root;
    }
    EXPECT_EQ(reg.setValueData(CU, "Identities", "Last User ID", RegType::Sz, storedSz("{1}")), 0);
    EXPECT_EQ(reg.createKey(CU, QStringLiteral("Identities\\{1}\\Software\\Microsoft\\Outlook Express\\%1\\Mail").arg(ver)), 0);
    EXPECT_EQ(reg.setValueData(CU, "Identities\\{1}", "Username", RegType::Sz, storedSz("Main Identity")), 0);
    return root;
}

QString real(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

struct MemorySettings : SettingsStore {
    QMap<QString, QString> values;
    std::optional<QString> read(const QString& app, const QString& section, const QString& key, const QString& fallback) const override
    {
        return values.value(app + '/' + section + '/' + key, fallback);
    }
    bool write(const QString& app, const QString& section, const QString& key, const QString& value) override
    {
        values[app + '/' + section + '/' + key] = value;
        return true;
    }
};

} // namespace

TEST(PrefixSearch, TheNamedPrefixWinsInItsOrderThenWineThenTheManagers)
{
    QTemporaryDir home;
    const QString h = home.path();
    const QString bottle = makePrefix(h, ".local/share/bottles/bottles/Office");
    const QString own = h + "/own";
    makePrefix(h, "c", false); // WINEPREFIX names Wine's prefixes only
    struct Case {
        const char* what;
        QString commandLine, quillbrook, wine;
        bool homeWine;
        PrefixChoice::Kind kind;
        QString root, source;
    } cases[] = {
        {"command line first", h + "/a", h + "/b", h + "/c", true, PrefixChoice::Kind::Named, h + "/a", "--prefix"},
        {"then QUILLBROOK_PREFIX", "", h + "/b", h + "/c", true, PrefixChoice::Kind::Named, h + "/b", "QUILLBROOK_PREFIX"},
        {"then WINEPREFIX", "", "", h + "/c", true, PrefixChoice::Kind::Named, h + "/c", "WINEPREFIX"},
        {"then ~/.wine with a user.reg", "", "", "", true, PrefixChoice::Kind::HomeWine, real(h) + "/.wine", "~/.wine"},
        {"then the one manager prefix", "", "", "", false, PrefixChoice::Kind::Found, real(bottle), "Bottles"},
        {"a relative name is taken from the current folder", "", "rel/pfx", "", false, PrefixChoice::Kind::Named,
         QDir::current().absoluteFilePath("rel/pfx"), "QUILLBROOK_PREFIX"},
        {"~ in a name is the home folder", "~/x", "", "", false, PrefixChoice::Kind::Named, h + "/x", "--prefix"},
    };
    for (const Case& c : cases) {
        QDir(h + "/.wine").removeRecursively();
        if (c.homeWine)
            makePrefix(h, ".wine", false);
        PrefixSearchPlaces places{c.commandLine, c.quillbrook, c.wine, h};
        const PrefixChoice choice = choosePrefix(places, own, nullptr);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.root, c.root) << c.what;
        EXPECT_EQ(choice.source, c.source) << c.what;
    }
    // ~/.wine without a user.reg is no prefix; nothing at all leaves Quillbrook's own.
    QDir(h + "/.wine").removeRecursively();
    QDir().mkpath(h + "/.wine/drive_c");
    QDir(h + "/.local").removeRecursively();
    const PrefixChoice none = choosePrefix({{}, {}, {}, h}, own, nullptr);
    EXPECT_EQ(none.kind, PrefixChoice::Kind::NoneFound);
    EXPECT_EQ(none.root, own);
}

// Each manager's own layout, found on folders made here; prefixes without an Outlook
// Express identity and a broken registry are looked at and left out, a loop of links ends.
TEST(PrefixSearch, EachManagersLayoutIsFoundAndOnlyPrefixesWithMailAreKept)
{
    QTemporaryDir home;
    const QString h = home.path();
    struct Layout {
        const char* manager;
        QString relative;
    } layouts[] = {
        {"Bottles", ".local/share/bottles/bottles/Office"},
        {"Bottles (Flatpak)", ".var/app/com.usebottles.bottles/data/bottles/bottles/Mail"},
        {"PlayOnLinux", ".PlayOnLinux/wineprefix/OutlookExpress"},
        {"CrossOver", ".cxoffice/Outlook"},
        {"CrossOver", "Library/Application Support/CrossOver/Bottles/Mail Bottle"},
        {"Lutris", "Games/outlook-express"},
        {"Lutris", "Games/oe-new"},
    };
    for (const Layout& l : layouts)
        makePrefix(h, l.relative);
    // Lutris names its prefixes in its game files: the older place and the newer one.
    QDir().mkpath(h + "/.config/lutris/games");
    QDir().mkpath(h + "/.local/share/lutris/games");
    writeAll(h + "/.config/lutris/games/outlook-express-1.yml",
             "game:\n  exe: drive_c/Program Files/Outlook Express/msimn.exe\n  prefix: " + (h + "/Games/outlook-express").toUtf8()
                 + "\nsystem: {}\nwine:\n  version: lutris-7\n");
    writeAll(h + "/.local/share/lutris/games/oe-new-2.yml", "game:\n  prefix: \"~/Games/oe-new\"\n");
    writeAll(h + "/.config/lutris/games/gone.yml", "game:\n  prefix: /nonexistent/prefix\n");

    // Left out: a prefix without Outlook Express, a broken user.reg, a folder with no
    // registry, links round in a loop and a link to the root.
    makePrefix(h, ".local/share/bottles/bottles/Games", false);
    const QString broken = h + "/.PlayOnLinux/wineprefix/Broken";
    QDir().mkpath(broken);
    writeAll(broken + "/user.reg", "WINE REGISTRY Version 2\n\n[Identities\\\\{1} 1\n\"Last User ID\"=\"{1}\n");
    QDir().mkpath(h + "/.cxoffice/Empty/drive_c");
    const QString bottles = h + "/.local/share/bottles/bottles";
    ASSERT_EQ(::symlink("b", QFile::encodeName(bottles + "/a").constData()), 0);
    ASSERT_EQ(::symlink("a", QFile::encodeName(bottles + "/b").constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(bottles + "/self").constData()), 0);
    ASSERT_EQ(::symlink("/", QFile::encodeName(bottles + "/root").constData()), 0);
    // The same prefix reached twice, through a link, counts once.
    ASSERT_EQ(::symlink("Office", QFile::encodeName(bottles + "/Office-link").constData()), 0);

    const PrefixChoice c = choosePrefix({{}, {}, {}, h}, h + "/own", nullptr);
    ASSERT_EQ(c.kind, PrefixChoice::Kind::Choose);
    QStringList found;
    for (const MailPrefix& p : c.found) {
        found << p.source + ": " + p.root.mid(real(h).size() + 1);
        ASSERT_EQ(p.identities.size(), 1) << p.root.toStdString();
        EXPECT_EQ(p.identities[0].id, "{1}");
        EXPECT_EQ(p.identities[0].userName, "Main Identity");
        EXPECT_EQ(p.identities[0].versions, QStringList{"6.0"});
        EXPECT_TRUE(p.identities[0].current);
        EXPECT_EQ(p.codePage, 1251u);
    }
    QStringList expected;
    for (const Layout& l : layouts)
        expected << QString::fromLatin1(l.manager) + ": " + l.relative;
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    QStringList passed;
    for (const MailPrefix& p : c.passed)
        passed << p.root.mid(real(h).size() + 1) + (p.problem.isEmpty() ? "" : " (unreadable)");
    passed.sort();
    EXPECT_EQ(passed, (QStringList{".PlayOnLinux/wineprefix/Broken (unreadable)", ".local/share/bottles/bottles/Games"}));
    for (const MailPrefix& p : c.passed)
        if (!p.problem.isEmpty())
            EXPECT_TRUE(p.problem.contains("user.reg")) << p.problem.toStdString();

    // The list that --list-prefixes prints names each, the broken one with its reason.
    const QString listed = describePrefixes({{}, {}, {}, h}, h + "/own", nullptr);
    EXPECT_TRUE(listed.contains("Main Identity {1}, Outlook Express 6.0, no stationery chosen yet, current; code page 1251"))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains("registry not readable")) << listed.toStdString();
    EXPECT_TRUE(listed.contains("asks which one")) << listed.toStdString();
}

// Of several prefixes, the one picked before is taken, unless the user asks to choose again
// or it has gone.
TEST(PrefixSearch, ThePickOfSeveralIsRemembered)
{
    QTemporaryDir home;
    const QString h = home.path();
    const QString a = real(makePrefix(h, ".local/share/bottles/bottles/A"));
    const QString b = real(makePrefix(h, ".PlayOnLinux/wineprefix/B", true, "5.0"));
    MemorySettings settings;
    EXPECT_EQ(choosePrefix({{}, {}, {}, h}, h + "/own", &settings).kind, PrefixChoice::Kind::Choose);
    rememberPrefix(settings, b);
    EXPECT_EQ(settings.values.value("Quillbrook/Prefix/Chosen"), b);
    PrefixChoice c = choosePrefix({{}, {}, {}, h}, h + "/own", &settings);
    EXPECT_EQ(c.kind, PrefixChoice::Kind::Remembered);
    EXPECT_EQ(c.root, b);
    EXPECT_EQ(choosePrefix({{}, {}, {}, h}, h + "/own", &settings, true).kind, PrefixChoice::Kind::Choose);
    QDir(b).removeRecursively();
    c = choosePrefix({{}, {}, {}, h}, h + "/own", &settings);
    EXPECT_EQ(c.kind, PrefixChoice::Kind::Found);
    EXPECT_EQ(c.root, a);
}

// A named folder that cannot be a prefix is refused with its reason, and nothing is written
// into it; a missing or empty folder is where a fresh prefix may be made.
TEST(PrefixSearch, ANamedFolderThatIsNoPrefixIsRefusedWithItsReason)
{
    QTemporaryDir home;
    const QString h = home.path();
    QDir().mkpath(h + "/Documents");
    writeAll(h + "/Documents/letter.txt", "Dear");
    QDir().mkpath(h + "/regdir/user.reg");
    QDir().mkpath(h + "/empty");
    writeAll(h + "/file", "x");
    ::symlink("/", QFile::encodeName(h + "/to-root").constData());
    ::symlink("/nonexistent/prefix", QFile::encodeName(h + "/dangling").constData());
    const QString good = makePrefix(h, "good");
    struct Case {
        QString root;
        const char* why; // nullptr: usable
    } cases[] = {
        {"/", "root of the file system"},
        {h + "/to-root", "root of the file system"},
        {h + "/Documents", "is not a Wine prefix"},
        {h + "/regdir", "not a regular file"},
        {h + "/file", "is not a folder"},
        {h + "/dangling", "does not exist"},
        {h + "/empty", nullptr},
        {h + "/new/prefix", nullptr},
        {good, nullptr},
    };
    for (const Case& c : cases) {
        const auto why = unusablePrefix(c.root);
        if (!c.why) {
            EXPECT_FALSE(why) << c.root.toStdString() << ": " << why.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(why) << c.root.toStdString();
        EXPECT_TRUE(why->contains(c.why)) << why->toStdString();
        const PrefixChoice choice = choosePrefix({c.root, {}, {}, h}, h + "/own", nullptr);
        EXPECT_EQ(choice.kind, PrefixChoice::Kind::Unusable) << c.root.toStdString();
    }
    if (::geteuid() != 0) { // root reads whatever the mode says
        QDir().mkpath(h + "/locked/x");
        QFile::setPermissions(h + "/locked", QFileDevice::Permissions());
        const auto why = unusablePrefix(h + "/locked");
        QFile::setPermissions(h + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->contains("cannot be read")) << why->toStdString();
    }
    // A fresh prefix is not made where WINEPREFIX points: that is Wine's to make.
    for (const QString& root : {h + "/new/prefix", h + "/empty"}) {
        const PrefixChoice wine = choosePrefix({{}, {}, root, h}, h + "/own", nullptr);
        EXPECT_EQ(wine.kind, PrefixChoice::Kind::Unusable) << root.toStdString();
        EXPECT_EQ(choosePrefix({{}, {}, good, h}, h + "/own", nullptr).kind, PrefixChoice::Kind::Named);
    }
    EXPECT_EQ(QDir(h + "/Documents").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"letter.txt"});
    EXPECT_FALSE(QFile::exists(h + "/new"));
}
