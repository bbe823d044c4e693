/*
 * Tests the path, settings and window helpers against fakes. EnsureTrailingBackslash and
 * GetLongFilename are checked from tables, and GetLongFilename reads a PrefixFileSystem built over
 * a temporary prefix. ReadAppSetting and SaveAppSetting go through an in-memory store that can be
 * switched to fail. MakeWindowTopmost is tried on a shown widget. Each table case streams its
 * input, so a failure names the string that caused it.
 */
#include "platform/filesystem/FileSystem.h"
#include "platform/settings/SettingsStore.h"
#include "helpers/mGetLongFilename.h"
#include "helpers/mGlobalFunctions.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qb;

TEST(EnsureTrailingBackslash, EndsInExactlyOne)
{
    // The table shows the rules: any run of trailing backslashes becomes exactly one, an empty
    // string becomes a lone backslash, and a bare drive such as "C:" gains one.
    const struct { const char* in; const char* out; } cases[] = {
        {"", "\\"}, {"\\", "\\"}, {"\\\\\\", "\\"}, {"C:\\dir\\\\\\", "C:\\dir\\"}, {"C:\\dir", "C:\\dir\\"},
        {"C:\\dir\\", "C:\\dir\\"}, {"C:", "C:\\"},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromLatin1(c.in);
        EXPECT_EQ(EnsureTrailingBackslash(in), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(in, QString::fromLatin1(c.in)); // the argument is left as it was
    }
}

TEST(GetLongFilename, StoredNamesOrEmpty)
{
    qbtest::TempPrefix p;
    p.writeFile("Program Files/Common Files/Microsoft Shared/Stationery/Garden.htm");
    p.writeFile(".config/x");
    // Listed before Stationery: a Linux name whose backslashes would read as folders.
    p.writeFile("Program Files/Common Files/Microsoft Shared/Statio\\..\\..\\Elsewhere/y");
    // As the cases show, drive C: maps to the prefix root, so "C:\\Program Files" reads the folder
    // written above and Q: maps to nothing.
    PrefixFileSystem fs(DriveMap::fromPrefix(p.root()));
    // The root's first entry in listing order (case-insensitive, hidden entries included).
    const QString rootFirst = fs.list("C:\\", FileAttr::Directory | FileAttr::Hidden | FileAttr::System)->first();
    // Asserted first so a different listing order stops the test before the "C:\\" case, which
    // expects this name.
    ASSERT_EQ(rootFirst, QStringLiteral(".config"));

    // Each existing component takes its stored case, and a trailing backslash adds ".". "Statio*"
    // resolves to Stationery rather than the earlier-listed look-alike. Any missing component or
    // unmapped drive yields empty, empty input yields "\\", and a bare "C:" comes back as it was.
    const struct { const char* in; QString out; } cases[] = {
        {"C:\\PROGRAM FILES\\common files", "C:\\Program Files\\Common Files"},
        {"c:\\Program Files\\Common Files\\Microsoft Shared\\Stationery\\GARDEN.HTM",
         "c:\\Program Files\\Common Files\\Microsoft Shared\\Stationery\\Garden.htm"},
        {"C:\\Program Files\\Common Files\\Microsoft Shared\\", "C:\\Program Files\\Common Files\\Microsoft Shared\\."},
        {"C:\\Program Files\\Common Files\\Microsoft Shared\\Statio*",
         "C:\\Program Files\\Common Files\\Microsoft Shared\\Stationery"},
        {"C:\\", "C:\\" + rootFirst},
        {"C:\\Program Files\\Nowhere\\Stationery", ""},
        {"C:\\Nowhere", ""},
        {"Q:\\Program Files", ""},
        {"", "\\"},
        {"C:", "C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLongFilename(fs, QString::fromLatin1(c.in)), c.out) << c.in;
}

namespace {
// A store that can be made to fail, to see what the helpers make of a failure.
class FakeStore : public SettingsStore {
public:
    // When set, both read and write report failure instead of touching values.
    bool broken = false;
    // Keyed "app/section/key", so the tests can inspect exactly where a helper wrote.
    std::map<QString, QString> values;
    std::optional<QString> read(const QString& app, const QString& section, const QString& key,
                                const QString& fallback) const override
    {
        // nullopt marks a failed read, unlike a missing key, which returns the fallback.
        if (broken) return std::nullopt;
        auto it = values.find(app + '/' + section + '/' + key);
        return it == values.end() ? fallback : it->second;
    }
    bool write(const QString& app, const QString& section, const QString& key, const QString& value) override
    {
        if (broken) return false;
        values[app + '/' + section + '/' + key] = value;
        return true;
    }
};
} // namespace

TEST(AppSettings, DefaultSavedTextAndFailedRead)
{
    FakeStore store;
    EXPECT_EQ(ReadAppSetting(store, "frmMain", "Left", "0"), QStringLiteral("0"));
    SaveAppSetting(store, "frmMain", "Left", "1500");
    // The helpers file settings under the application name "Quillbrook", with the form name as
    // section.
    EXPECT_EQ(store.values.at("Quillbrook/frmMain/Left"), QStringLiteral("1500"));
    EXPECT_EQ(ReadAppSetting(store, "frmMain", "Left", "0"), QStringLiteral("1500"));
    store.broken = true;
    EXPECT_EQ(ReadAppSetting(store, "frmMain", "Left", "0"), QString()); // not the default
    SaveAppSetting(store, "frmMain", "Left", "7");                       // swallowed
}

TEST(MakeWindowTopmost, KeepsPlaceAndVisibility)
{
    QWidget w;
    w.setGeometry(200, 150, 120, 90);
    w.show();
    const QRect before = w.geometry();
    // In Qt, changing window flags on a shown widget hides it, so the checks below confirm the
    // window is shown again in the same place.
    MakeWindowTopmost(&w);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), before);
}
