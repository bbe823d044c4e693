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
