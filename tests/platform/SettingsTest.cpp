#include "platform/filesystem/Prefix.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qb;

TEST(Settings, ReadBackWhatWasWritten)
{
    qbtest::TempPrefix p;
    IniSettingsStore s(p.settings());
    EXPECT_EQ(s.read("Quillbrook", "frmMain", "Left", "0"), QString("0"));
    ASSERT_TRUE(s.write("Quillbrook", "frmMain", "Left", "1500"));
    ASSERT_TRUE(s.write("Quillbrook", "frmScroll", "Left", "-30"));
    EXPECT_EQ(s.read("Quillbrook", "frmMain", "Left", "0"), QString("1500"));
    EXPECT_EQ(s.read("Quillbrook", "frmScroll", "Left", "0"), QString("-30"));
    EXPECT_EQ(IniSettingsStore(p.settings()).read("Quillbrook", "frmMain", "Left", "0"), QString("1500"));
    EXPECT_TRUE(QFile::exists(s.fileFor("Quillbrook")));
}

TEST(Settings, UnreadableStoreIsAFailedRead)
{
    qbtest::TempPrefix p;
    IniSettingsStore s(p.settings());
    // A folder where the file should be cannot be read by anyone, root included.
    ASSERT_TRUE(QDir().mkpath(s.fileFor("Quillbrook")));
    EXPECT_FALSE(s.read("Quillbrook", "frmMain", "Left", "0").has_value());
    EXPECT_FALSE(s.write("Quillbrook", "frmMain", "Left", "1"));
}

// What Quillbrook creates in the user's folders is the user's alone: every folder it makes
// (the whole missing chain, not only the last) 0700, the settings file 0600, and the mode
// of the file survives the rewrites QSettings makes.
TEST(Settings, CreatedFoldersAndFileAreTheUsersAlone)
{
    qbtest::TempPrefix p;
    const QString top = p.base() + QStringLiteral("/config");
    IniSettingsStore s(top + QStringLiteral("/quillbrook"));
    ASSERT_TRUE(s.write("Quillbrook", "frmMain", "Left", "1500"));
    ASSERT_TRUE(s.write("Quillbrook", "frmMain", "Top", "300"));
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    const auto folder = owner | QFile::ExeOwner;
    const auto mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                      | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(top) & mask, folder);
    EXPECT_EQ(QFile::permissions(top + QStringLiteral("/quillbrook")) & mask, folder);
    EXPECT_EQ(QFile::permissions(s.fileFor("Quillbrook")) & mask, owner);
    EXPECT_EQ(s.read("Quillbrook", "frmMain", "Top", "0"), QString("300"));

    ASSERT_FALSE(Prefix::ensure(p.base() + QStringLiteral("/data/quillbrook/prefix")));
    for (const char* f : {"/data", "/data/quillbrook", "/data/quillbrook/prefix", "/data/quillbrook/prefix/drive_c"})
        EXPECT_EQ(QFile::permissions(p.base() + QLatin1String(f)) & mask, folder) << f;
}

// Values written in a batch read back at once and are on disk when the outermost batch ends.
TEST(Settings, BatchReachesTheDiskAtItsEnd)
{
    qbtest::TempPrefix p;
    IniSettingsStore s(p.settings());
    // The file's bytes: another QSettings in this process would share the unwritten values.
    const auto onDisk = [&] {
        QFile f(s.fileFor("Quillbrook"));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Left=1500");
    };
    {
        const SettingsBatch outer(s);
        {
            const SettingsBatch inner(s);
            ASSERT_TRUE(s.write("Quillbrook", "frmMain", "Left", "1500"));
        }
        EXPECT_EQ(s.read("Quillbrook", "frmMain", "Left", "0"), QString("1500"));
        EXPECT_FALSE(onDisk());
    }
    EXPECT_TRUE(onDisk());
}
