// The Outlook Express stationery store on a temporary prefix.
#include "oesettings/StationeryStore.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/shell/ShellServices.h"
#include "tests/oesettings/RecordingRegistry.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <functional>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace {

constexpr auto CU = Hive::CurrentUser;
const QString kId = QStringLiteral("{11111111-2222-3333-4444-555555555555}");

// Shell stub: URL and program requests report success without doing anything, and beeps are only
// counted.
class CountingShell : public ShellServices {
public:
    int beeps = 0;
    bool openUrl(const QString&) override { return true; }
    bool startProgram(const QString&) override { return true; }
    void beep() override { ++beeps; }
};

// Key of one Outlook Express version under an identity. The default identity is kId; an empty id
// leaves a doubled backslash in the path.
QString versionKey(const QString& ver, const QString& id = kId)
{
    return QStringLiteral("Identities\\%1\\Software\\Microsoft\\Outlook Express\\%2").arg(id, ver);
}

// Members are built in declaration order: the registry is opened on the prefix first, and the
// store, built last over the registry and the counting shell, is destroyed first.
class Store : public ::testing::Test {
protected:
    // Creates the key and stores text as a UTF-16 string with its terminating zero; a failed
    // ASSERT leaves only this helper.
    void sz(const QString& key, const QString& name, const QString& text)
    {
        ASSERT_EQ(reg.createKey(CU, key), 0);
        ASSERT_EQ(reg.setValueData(CU, key, name, RegType::Sz, storedSz(text)), 0);
    }
    void identity(const QString& id) { sz(QStringLiteral("Identities"), QStringLiteral("Last User ID"), id); }
    // A version whose Mail key names a stationery, with both recent lists.
    void version(const QString& ver, const QString& wide = QStringLiteral("C:\\Old\\Old.htm"), bool lists = true)
    {
        sz(versionKey(ver) + QStringLiteral("\\Mail"), QStringLiteral("Wide Stationery Name"), wide);
        if (lists) {
            ASSERT_EQ(reg.createKey(CU, versionKey(ver) + QStringLiteral("\\Recent Stationery List")), 0);
            ASSERT_EQ(reg.createKey(CU, versionKey(ver) + QStringLiteral("\\Recent Stationery Wide List")), 0);
        }
    }
    void fillList(const QString& ver, const QString& list, const QString& stem)
    {
        for (int i = 0; i < 10; ++i)
            sz(versionKey(ver) + QLatin1Char('\\') + list, QStringLiteral("File%1").arg(i), QStringLiteral("%1%2.htm").arg(stem).arg(i));
    }
    // Reads through the ANSI query: nullopt if the key or the value cannot be read, otherwise the
    // raw bytes including any stored zero.
    std::optional<std::string> value(const QString& key, const char* name, std::uint32_t* type = nullptr)
    {
        return queryAnsi(reg, CU, key.toStdString(), name, type);
    }

    TempPrefix tp;
    Prefix prefix{tp.root()};
    PrefixRegistry reg{prefix.userReg(), prefix.systemReg()};
    CountingShell shell;
    StationeryStore store{reg, &shell};
};

} // namespace

TEST(StationeryVersions, AreTheFortyOneTextsOfTheTenthsCounter)
{
    QStringList counted;
    // A tenths counter from 5.0 to 9.0. Formatting to one decimal turns each accumulated double
    // into its text.
    for (double c = 5.0; c <= 9.0; c += 0.1)
        counted << QString::number(c, 'f', 1);
    EXPECT_EQ(counted.size(), 41);
    EXPECT_EQ(StationeryStore::versionTexts(), counted);
    EXPECT_EQ(StationeryStore::versionTexts().first(), QStringLiteral("5.0"));
    EXPECT_EQ(StationeryStore::versionTexts().last(), QStringLiteral("9.0"));
}

TEST_F(Store, ApplyWritesTheMailValuesAndRotatesBothLists)
{
    identity(kId);
    version(QStringLiteral("5.0"));
    fillList(QStringLiteral("5.0"), QStringLiteral("Recent Stationery List"), QStringLiteral("N"));
    fillList(QStringLiteral("5.0"), QStringLiteral("Recent Stationery Wide List"), QStringLiteral("W"));

    std::optional<QStringList> seenBySetList;
    // Runs during the apply. A separate registry and store read the file itself, which proves the
    // apply was saved before the labels refresh.
    store.setListRefresher([&] {
        // By the time the labels refresh, the apply is on disk.
        PrefixRegistry fresh(prefix.userReg(), prefix.systemReg());
        seenBySetList = StationeryStore(fresh, nullptr).recentCaptions();
        EXPECT_EQ(shell.beeps, 0); // the beep comes after the labels
    });
    store.ApplyStationery(QStringLiteral("Garden.htm"), QStringLiteral("C:\\Stat\\Garden.htm"));

    const QString mail = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail");
    std::uint32_t type = 0;
    // The short name is stored as Binary, while the full path stays a string.
    EXPECT_EQ(value(mail, "Stationery Name", &type), "Garden.htm");
    EXPECT_EQ(type, RegType::Binary);
    EXPECT_EQ(value(mail, "Wide Stationery Name", &type), "C:\\Stat\\Garden.htm");
    EXPECT_EQ(type, RegType::Sz);
    for (const char* name : {"Message Send HTML", "Send Pictures With Document", "Compose Use Stationery"}) {
        // DWORD 1 as four little-endian bytes, for each of the three switches.
        EXPECT_EQ(value(mail, name, &type), std::string("\1\0\0\0", 4)) << name;
        EXPECT_EQ(type, RegType::Dword);
    }
    for (const auto& [list, stem] : {std::pair{"Recent Stationery List", "N"}, {"Recent Stationery Wide List", "W"}}) {
        const QString key = versionKey(QStringLiteral("5.0")) + QLatin1Char('\\') + QLatin1String(list);
        EXPECT_EQ(value(key, "File0", &type), "Garden.htm") << list;
        EXPECT_EQ(type, RegType::Sz);
        // Slots 1 to 9 hold the old slots 0 to 8, so N9 and W9 fall off the end.
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(value(key, QStringLiteral("File%1").arg(i).toLatin1().constData()), QStringLiteral("%1%2.htm").arg(stem).arg(i - 1).toStdString())
                << list << i;
    }
    // Exactly as Wine writes them: no terminating zero on the texts.
    const QByteArray file = readAll(prefix.userReg());
    // The new texts are written to the file without a terminating zero, matching the form the
    // comment above describes.
    EXPECT_TRUE(file.contains("\n\"Stationery Name\"=hex:47,61,72,64,65,6e,2e,68,74,6d\n"));
    EXPECT_TRUE(file.contains("\n\"File0\"=hex(1):47,00,61,00,72,00,64,00,65,00,6e,00,2e,00,68,00,74,00,6d,00\n"));
    EXPECT_TRUE(file.contains("\n\"Compose Use Stationery\"=dword:00000001\n"));

    ASSERT_TRUE(seenBySetList);
    EXPECT_EQ(seenBySetList->first(), QStringLiteral("1. Garden"));
    // Slot 10 shows N8, the old ninth entry, after the rotation.
    EXPECT_EQ(seenBySetList->at(9), QStringLiteral("10. N8"));
    EXPECT_EQ(shell.beeps, 1);
}

// One apply is one batch: every registry call sits between one begin and one end.
TEST_F(Store, ApplyIsOneBatchInTheOrderOfItsSteps)
{
    identity(kId);
    version(QStringLiteral("5.2"));
    // Wraps the fixture registry so the store's calls against it are logged.
    RecordingRegistry rec(reg);
    StationeryStore recorded(rec, &shell);
    recorded.ApplyStationery(QStringLiteral("A.htm"), QStringLiteral("C:\\A.htm"));
    ASSERT_GE(rec.events.size(), 2u);
    EXPECT_EQ(rec.events.front(), "begin");
    EXPECT_EQ(rec.events.back(), "end");
    // Exactly one batch: a second begin would mean the apply was split.
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "begin"), 1);
    std::vector<std::string> sets;
    for (const auto& e : rec.events)
        if (e.rfind("set ", 0) == 0)
            sets.push_back(e.substr(4));
    // Each list is written from File9 down to File0. The expected sequence holds this run twice,
    // once per list, after the five Mail values.
    const std::vector<std::string> rotation = {"File9", "File8", "File7", "File6", "File5", "File4", "File3", "File2", "File1", "File0"};
    std::vector<std::string> expected = {"Stationery Name", "Wide Stationery Name", "Message Send HTML",
                                         "Send Pictures With Document", "Compose Use Stationery"};
    expected.insert(expected.end(), rotation.begin(), rotation.end());
    expected.insert(expected.end(), rotation.begin(), rotation.end());
    EXPECT_EQ(sets, expected);
    // 1 identity read and 3 probes (5.0, 5.1, 5.2) before the first write opens its key.
    EXPECT_EQ(std::count(rec.events.begin(), std::find(rec.events.begin(), rec.events.end(), "set Stationery Name"), "open"), 5);
    // Every key the apply opened was closed.
    EXPECT_EQ(rec.openHandles, 0);
}

TEST_F(Store, TheFirstVersionWithAStationeryIsTheCurrentOne)
{
    identity(kId);
    // An empty wide name does not make this version current.
    version(QStringLiteral("5.0"), QString()); // empty: not this one
    sz(versionKey(QStringLiteral("5.1")) + QStringLiteral("\\Mail"), QStringLiteral("Other"), QStringLiteral("x")); // no wide name
    ASSERT_EQ(reg.createKey(CU, versionKey(QStringLiteral("5.2")) + QStringLiteral("\\Mail")), 0);
    // Binary data whose first byte is zero also counts as empty, so 5.2 is skipped too.
    ASSERT_EQ(reg.setValueData(CU, versionKey(QStringLiteral("5.2")).append(QStringLiteral("\\Mail")), QStringLiteral("Wide Stationery Name"),
                               RegType::Binary, QByteArray("\0abc", 4)), 0); // first byte zero: empty
    version(QStringLiteral("6.0"));
    version(QStringLiteral("7.0"));
    sz(versionKey(QStringLiteral("6.0")) + QStringLiteral("\\Recent Stationery List"), QStringLiteral("File0"), QStringLiteral("Six.htm"));
    sz(versionKey(QStringLiteral("7.0")) + QStringLiteral("\\Recent Stationery List"), QStringLiteral("File0"), QStringLiteral("Seven.htm"));

    // 6.0 is the first version that holds a stationery, so its list supplies the captions, not
    // 7.0's.
    EXPECT_EQ(store.recentCaptions()->first(), QStringLiteral("1. Six"));
    store.ApplyStationery(QStringLiteral("New.htm"), QStringLiteral("C:\\S\\New.htm"));
    EXPECT_EQ(value(versionKey(QStringLiteral("6.0")) + QStringLiteral("\\Mail"), "Wide Stationery Name"), "C:\\S\\New.htm");
    // 7.0 is left as set up, including the terminating zero written by storedSz.
    EXPECT_EQ(value(versionKey(QStringLiteral("7.0")) + QStringLiteral("\\Mail"), "Wide Stationery Name"), std::string("C:\\Old\\Old.htm\0", 15));
    EXPECT_EQ(value(versionKey(QStringLiteral("7.0")) + QStringLiteral("\\Recent Stationery List"), "File0"), std::string("Seven.htm\0", 10));
    // The skipped versions get no Mail values.
    EXPECT_EQ(value(versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail"), "Stationery Name"), std::nullopt);
    EXPECT_EQ(store.recentCaptions()->mid(0, 2), (QStringList{"1. New", "2. Six"}));
}

// Without an identity or without a version holding a stationery nothing happens at all.
TEST_F(Store, NoCurrentVersionMeansNothingHappens)
{
    struct Case {
        const char* what;
        std::optional<QString> id;
        bool withStationery;
    };
    // Each case gets its own prefix. It must leave the file byte for byte as it was, with no beep,
    // no refresh and no captions.
    const std::vector<Case> cases = {
        {"no version holds a stationery", kId, false},
        {"Last User ID missing", std::nullopt, true},
        {"Last User ID empty", QString(), true},
        {"Last User ID names another identity", QStringLiteral("{other}"), true},
    };
    for (const Case& c : cases) {
        TempPrefix tp2;
        Prefix p2(tp2.root());
        PrefixRegistry r2(p2.userReg(), p2.systemReg());
        const auto put = [&](const QString& key, const QString& name, const QString& text) {
            ASSERT_EQ(r2.createKey(CU, key), 0);
            ASSERT_EQ(r2.setValueData(CU, key, name, RegType::Sz, storedSz(text)), 0);
        };
        if (c.id)
            put(QStringLiteral("Identities"), QStringLiteral("Last User ID"), *c.id);
        // In the first case the only version has an empty wide name, so no version is current.
        put(versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail"), QStringLiteral("Wide Stationery Name"),
            c.withStationery ? QStringLiteral("C:\\x.htm") : QString());
        // Also where an empty identity would lead if empty components were skipped.
        put(versionKey(QStringLiteral("5.0"), QString()).replace(QStringLiteral("\\\\"), QStringLiteral("\\")) + QStringLiteral("\\Mail"),
            QStringLiteral("Wide Stationery Name"), QStringLiteral("C:\\y.htm"));
        put(versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List"), QStringLiteral("File0"), QStringLiteral("Keep.htm"));
        // Whole-file snapshot; the check after apply compares every byte.
        const QByteArray before = readAll(p2.userReg());

        CountingShell sh;
        StationeryStore s(r2, &sh);
        int refreshed = 0;
        s.setListRefresher([&] { ++refreshed; });
        s.ApplyStationery(QStringLiteral("A.htm"), QStringLiteral("C:\\A.htm"));
        EXPECT_EQ(readAll(p2.userReg()), before) << c.what;
        EXPECT_EQ(sh.beeps, 0) << c.what;
        EXPECT_EQ(refreshed, 0) << c.what;
        // Captions are nullopt rather than an empty list when there is no current version.
        EXPECT_EQ(s.recentCaptions(), std::nullopt) << c.what;
    }
}

// A Linux file may be named x\..\..\Program Files\Ivy.htm: Outlook Express would read
// folders into it and open another file (on drive Z:, any file of the disk). Such a name,
// or one with characters no Windows name holds, in the file or in a folder, is refused
// with a message that names them; nothing is written and nothing beeps.
TEST_F(Store, ANameOutlookExpressWouldReadAsAnotherFileIsRefused)
{
    identity(kId);
    version(QStringLiteral("5.0"));
    QStringList reported;
    // Collects each failure message so the test can check there is exactly one per refused apply.
    store.setFailureReporter([&](const QString& why) { reported << why; });
    const QByteArray before = readAll(prefix.userReg());
    const QString mail = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail");
    const auto wide = value(mail, "Wide Stationery Name");
    // Confirms the setup value that the refusals must leave in place.
    ASSERT_TRUE(wide && wide->find("Old.htm") != std::string::npos);
    struct Case {
        QString file, folder;
        const char* says;
    } const cases[] = {
        {QStringLiteral("x\\..\\..\\Program Files\\Ivy.htm"), QStringLiteral("C:\\Stat\\"), "holds \\, which"},
        {QStringLiteral("a:b.htm"), QStringLiteral("C:\\Stat\\"), "holds :, which"},
        {QStringLiteral("why?*.htm"), QStringLiteral("C:\\Stat\\"), "holds ? *, which"},
        {QStringLiteral("tab\t.htm"), QStringLiteral("C:\\Stat\\"), "holds U+0009, which"},
        {QStringLiteral("Ivy.htm"), QStringLiteral("C:\\St|at\\"), "folder name St|at holds |, which"},
    };
    for (const Case& c : cases) {
        reported.clear();
        // A refused apply returns false.
        EXPECT_FALSE(store.ApplyStationery(c.file, c.folder + c.file)) << c.file.toStdString();
        ASSERT_EQ(reported.size(), 1) << c.file.toStdString();
        EXPECT_TRUE(reported[0].contains(c.says) && reported[0].contains(c.file)) << reported[0].toStdString();
    }
    // Across all five refusals the file keeps its exact bytes and no beep sounds.
    EXPECT_EQ(readAll(prefix.userReg()), before);
    EXPECT_EQ(shell.beeps, 0);
    EXPECT_EQ(value(mail, "Wide Stationery Name"), wide);

    // The same file by a name that is one: applied.
    EXPECT_TRUE(store.ApplyStationery(QStringLiteral("Ivy.htm"), QStringLiteral("C:\\Stat\\Ivy.htm")));
    EXPECT_EQ(shell.beeps, 1);
}

TEST_F(Store, AMissingRecentListKeyIsNotCreated)
{
    identity(kId);
    // The narrow list key is left out; only the wide one is created on the next line.
    version(QStringLiteral("5.0"), QStringLiteral("C:\\Old.htm"), false);
    ASSERT_EQ(reg.createKey(CU, versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery Wide List")), 0);
    QStringList labels;
    store.setListRefresher([&] { labels = store.recentCaptions().value_or(QStringList()); });
    store.ApplyStationery(QStringLiteral("A.htm"), QStringLiteral("C:\\A.htm"));

    const QString mail = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail");
    EXPECT_EQ(value(mail, "Stationery Name"), "A.htm");
    EXPECT_EQ(value(mail, "Compose Use Stationery"), std::string("\1\0\0\0", 4));
    RegHandle h = 0;
    // The apply still wrote the Mail values and the wide list, but it did not create the narrow
    // list key.
    EXPECT_NE(reg.openKey(CU, (versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List")).toStdString(), 0, 1, &h), 0);
    EXPECT_EQ(value(versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery Wide List"), "File0"), "A.htm");
    // The captions come from the narrow list, which is missing, so every label is just its number.
    EXPECT_EQ(labels, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(shell.beeps, 1);
}

TEST_F(Store, MissingListValuesBecomeEmptyAndTheSameFileTwiceIsKeptTwice)
{
    identity(kId);
    version(QStringLiteral("5.0"));
    store.ApplyStationery(QStringLiteral("Garden.htm"), QStringLiteral("C:\\Garden.htm"));
    const QString list = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List");
    std::uint32_t type = 0;
    for (int i = 1; i < 10; ++i) {
        // Slots 1 to 9 did not exist, so the rotation writes them as empty strings of string type.
        EXPECT_EQ(value(list, QStringLiteral("File%1").arg(i).toLatin1().constData(), &type), "") << i;
        EXPECT_EQ(type, RegType::Sz);
    }
    // In the file, an empty string value has nothing after hex(1):.
    EXPECT_TRUE(readAll(prefix.userReg()).contains("\n\"File9\"=hex(1):\n"));
    store.ApplyStationery(QStringLiteral("Garden.htm"), QStringLiteral("C:\\Garden.htm"));
    EXPECT_EQ(value(list, "File0"), "Garden.htm");
    // The same file applied again takes a second slot rather than being merged with the first.
    EXPECT_EQ(value(list, "File1"), "Garden.htm");
    EXPECT_EQ(value(list, "File2"), "");
    EXPECT_EQ(shell.beeps, 2);
}

TEST_F(Store, CaptionsAreTheNamesBeforeTheirLastPoint)
{
    identity(kId);
    version(QStringLiteral("5.0"));
    const QString list = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List");
    sz(list, QStringLiteral("File0"), QStringLiteral("Garden.htm"));
    // File1 missing
    sz(list, QStringLiteral("File2"), QStringLiteral("Sea.Blue.htm"));
    sz(list, QStringLiteral("File3"), QStringLiteral("Clouds"));
    sz(list, QStringLiteral("File4"), QString());
    // A caption keeps any folders; only the part after the last point is dropped.
    sz(list, QStringLiteral("File5"), QStringLiteral("C:\\Stat\\Garden.htm"));
    sz(list, QStringLiteral("File6"), QString::fromUtf8("Caf\u00e9 \u20ac.html"));
    sz(list, QStringLiteral("File9"), QStringLiteral("Snow.htm"));
    // A missing slot, an empty value or a name without a point gives only the number.
    // "Sea.Blue.htm" loses only its last extension.
    const QStringList expected = {"1. Garden", "2", "3. Sea.Blue", "4", "5", "6. C:\\Stat\\Garden",
                                  QString::fromUtf8("7. Caf\u00e9 \u20ac"), "8", "9", "10. Snow"};
    EXPECT_EQ(store.recentCaptions(), expected);

    // Each call finds the identity again.
    identity(QStringLiteral("{nobody}"));
    EXPECT_EQ(store.recentCaptions(), std::nullopt);
    identity(kId);
    EXPECT_EQ(store.recentCaptions(), expected);
}

TEST_F(Store, SharedStationeryFolder)
{
    // Without the machine key, the folder is empty.
    EXPECT_EQ(store.GetStationeryFolder(), QString());
    ASSERT_EQ(reg.createKey(Hive::LocalMachine, QStringLiteral("Software\\Microsoft\\Shared Tools\\Stationery")), 0);
    // A key without the value gives this default folder.
    EXPECT_EQ(store.GetStationeryFolder(), QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\"));
    ASSERT_EQ(reg.setValueData(Hive::LocalMachine, QStringLiteral("Software\\Microsoft\\Shared Tools\\Stationery"),
                               QStringLiteral("Stationery Folder"), RegType::Sz, storedSz(QStringLiteral("D:\\Stat"))), 0);
    // The stored value is returned as written, with no backslash added.
    EXPECT_EQ(store.GetStationeryFolder(), QStringLiteral("D:\\Stat"));
}

namespace {

// Permission checks as an ordinary user sees them, also when the tests run as root.
struct AsOrdinaryUser {
    bool switched = false;
    // Only under root does this switch the effective group and then the user to 65534. The group
    // goes first because changing it needs privilege the lowered user id no longer has.
    AsOrdinaryUser() { switched = ::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0; }
    ~AsOrdinaryUser()
    {
        // Restores the user first, then the group. The process aborts if that fails, because later
        // tests would run with the wrong ids.
        if (switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort();
    }
};

} // namespace

// A registry that cannot be locked takes nothing of an apply: the file keeps its bytes, the
// labels are not refreshed, no beep sounds, and the reason, naming the lock, is reported once.
TEST(StoreLock, ARegistryThatCannotBeLockedTakesNothingAndSaysWhy)
{
    struct Case {
        const char* what;
        std::function<void(const Prefix&, const QString& base)> arrange;
        QString says;
    };
    // Descriptor of the lock this test holds; the loop closes it after its case.
    int held = -1;
    // The lock file is the user registry path plus ".lock". Each case blocks it in one way: a
    // folder, a symbolic link, a read-only prefix folder, or an flock held by this process.
    const std::vector<Case> cases = {
        {"the lock is a folder", [](const Prefix& p, const QString&) { QDir().mkdir(p.userReg() + ".lock"); },
         QStringLiteral("Is a directory")},
        {"the lock is a link", [](const Prefix& p, const QString& base) {
             ASSERT_EQ(::symlink(QFile::encodeName(base + "/elsewhere").constData(), QFile::encodeName(p.userReg() + ".lock").constData()), 0);
         }, QStringLiteral("it is a symbolic link")},
        {"the prefix is read-only", [](const Prefix& p, const QString&) {
             ::chmod(QFile::encodeName(p.root()).constData(), 0555);
         }, QStringLiteral("Permission denied")},
        {"another program holds the lock", [&held](const Prefix& p, const QString&) {
             held = ::open(QFile::encodeName(p.userReg() + ".lock").constData(), O_RDWR | O_CREAT, 0666);
             ::fchmod(held, 0666);
             ASSERT_EQ(::flock(held, LOCK_EX), 0);
         }, QStringLiteral("is held by process %1").arg(::getpid())},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        Prefix prefix(tp.root());
        {
            // The setup registry is closed at the end of this block, before the lock is blocked.
            PrefixRegistry setup(prefix.userReg(), prefix.systemReg());
            const QString mail = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail");
            ASSERT_EQ(setup.createKey(CU, QStringLiteral("Identities")), 0);
            ASSERT_EQ(setup.setValueData(CU, QStringLiteral("Identities"), QStringLiteral("Last User ID"), RegType::Sz, storedSz(kId)), 0);
            ASSERT_EQ(setup.createKey(CU, mail), 0);
            ASSERT_EQ(setup.setValueData(CU, mail, QStringLiteral("Wide Stationery Name"), RegType::Sz, storedSz("C:\\Old.htm")), 0);
            ASSERT_EQ(setup.createKey(CU, versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List")), 0);
        }
        // Removes any lock file setup left behind so that arrange starts from none.
        QFile::remove(prefix.userReg() + ".lock");
        // for AsOrdinaryUser: a new prefix is private to the user who made it
        ::chmod(QFile::encodeName(tp.base()).constData(), 0755);
        ::chmod(QFile::encodeName(prefix.root()).constData(), 0755);
        c.arrange(prefix, tp.base());
        const QByteArray before = readAll(prefix.userReg());

        bool applied = true;
        CountingShell shell;
        int refreshed = 0;
        QStringList reported;
        QElapsedTimer clock;
        clock.start();
        {
            AsOrdinaryUser user;
            PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
            StationeryStore store(reg, &shell);
            store.setListRefresher([&] { ++refreshed; });
            store.setFailureReporter([&](const QString& why) { reported << why; });
            applied = store.ApplyStationery(QStringLiteral("New.htm"), QStringLiteral("C:\\New.htm"));
            // The registry itself records the failure to lock as the batch outcome.
            EXPECT_EQ(reg.batchOutcome().status, RegError::LockFailed) << c.what;
        }
        ::chmod(QFile::encodeName(prefix.root()).constData(), 0755);
        EXPECT_FALSE(applied) << c.what;
        EXPECT_EQ(readAll(prefix.userReg()), before) << c.what;
        EXPECT_EQ(shell.beeps, 0) << c.what;
        EXPECT_EQ(refreshed, 0) << c.what;
        // One message naming the lock path and the cause from the case.
        ASSERT_EQ(reported.size(), 1) << c.what;
        EXPECT_TRUE(reported[0].contains(prefix.userReg() + ".lock") && reported[0].contains(c.says))
            << c.what << ": " << reported[0].toStdString();
        // The link's target must not be created, so the lock path was not followed through the
        // link.
        EXPECT_FALSE(QFile::exists(tp.base() + "/elsewhere")) << c.what;
        if (held >= 0) {
            // The held lock is retried for about five seconds before the apply gives up: at least
            // 4.9 s, under 9 s.
            EXPECT_GE(clock.elapsed(), 4900) << "gave up before its time";
            EXPECT_LT(clock.elapsed(), 9000) << "waited on";
            ::close(held);
            held = -1;
        }
    }
}

// A name goes to the mail program in the prefix's code page: one that fits is stored as the
// program reads it, one that does not is refused whole, before any write, with its
// characters named.
TEST(StoreCodePage, NamesAreStoredInThePrefixsCodePageOrNotAtAll)
{
    struct Case {
        const char* page;
        QString file;
        QString says;     // empty: applied
        // The expected bytes of the stored short name in the case's code page.
        std::string ansi; // "Stationery Name" as the mail program reads it
    };
    const std::vector<Case> cases = {
        {"1251", QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442.htm"), {}, "\xcf\xf0\xe8\xe2\xe5\xf2.htm"},
        {"1252", QString::fromUtf8("Caf\u00e9.htm"), {}, "Caf\xe9.htm"},
        {"932", QString::fromUtf8("\u65e5\u672c.htm"), {}, "\x93\xfa\x96\x7b.htm"},
        {"1252", QString::fromUtf8("\u65e5\u672c.htm"), QString::fromUtf8("\u65e5 (U+65E5), \u672c (U+672C)"), {}},
        {"1252", QString::fromUtf8("Caf\u00e9 \u2615.htm"), QString::fromUtf8("cannot store: \u2615 (U+2615)."), {}},
        {"1251", QString::fromUtf8("Caf\u00e9.htm"), QString::fromUtf8("code page (1251) cannot store: \u00e9 (U+00E9)"), {}},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        Prefix prefix(tp.root());
        // The machine registry names the ANSI code page, which decides how the short name is
        // encoded.
        writeAll(prefix.systemReg(), systemRegWithCodePage(c.page));
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        const QString mail = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Mail");
        const QString list = versionKey(QStringLiteral("5.0")) + QStringLiteral("\\Recent Stationery List");
        ASSERT_EQ(reg.createKey(CU, QStringLiteral("Identities")), 0);
        ASSERT_EQ(reg.setValueData(CU, QStringLiteral("Identities"), QStringLiteral("Last User ID"), RegType::Sz, storedSz(kId)), 0);
        ASSERT_EQ(reg.createKey(CU, mail), 0);
        ASSERT_EQ(reg.setValueData(CU, mail, QStringLiteral("Wide Stationery Name"), RegType::Sz, storedSz("C:\\Old.htm")), 0);
        ASSERT_EQ(reg.createKey(CU, list), 0);
        const QByteArray before = readAll(prefix.userReg());

        CountingShell shell;
        StationeryStore store(reg, &shell);
        QStringList reported;
        store.setFailureReporter([&](const QString& why) { reported << why; });
        const QString path = QStringLiteral("C:\\Stat\\") + c.file;
        const bool applied = store.ApplyStationery(c.file, path);
        // The name is applied exactly when the case expects no message.
        EXPECT_EQ(applied, c.says.isEmpty()) << c.page << " " << c.file.toStdString();
        if (applied) {
            EXPECT_EQ(queryAnsi(reg, CU, mail.toStdString(), "Stationery Name"), c.ansi);
            // Reads the stored values directly, without the ANSI conversion.
            const auto values = reg.values(CU, mail).value();
            const auto wide = std::find_if(values.begin(), values.end(), [](const auto& v) { return v.name == "Wide Stationery Name"; });
            ASSERT_NE(wide, values.end());
            // The full path is stored as UTF-16LE without its terminating zero; chopped(2) removes
            // the zero that storedSz adds.
            EXPECT_EQ(wide->data, storedSz(path).chopped(2)); // the letters, as Wine keeps them
            EXPECT_EQ(shell.beeps, 1);
            EXPECT_TRUE(reported.isEmpty());
        } else {
            // A name the code page cannot store is refused before any write, so the file keeps its
            // bytes.
            EXPECT_EQ(readAll(prefix.userReg()), before) << c.file.toStdString();
            EXPECT_EQ(shell.beeps, 0);
            ASSERT_EQ(reported.size(), 1);
            // The message must name the full path and each character that does not fit.
            EXPECT_TRUE(reported[0].contains(path) && reported[0].contains(c.says)) << reported[0].toStdString();
        }
    }
}
