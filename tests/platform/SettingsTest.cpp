#include "platform/settings/SettingsStore.h"
#include "tests/support/TempPrefix.h"
#include <gtest/gtest.h>

using namespace qb;

TEST(Settings, ReadBackWhatWasWritten)
{
    qbtest::TempPrefix p;
    IniSettingsStore s(p.settings());
    EXPECT_EQ(s.read("Quillbrook", "frmMain", "Left", "0"), QString("0"));
    ASSERT_TRUE(s.write("Quillbrook", "frmMain", "Left", "1500"));
    EXPECT_EQ(s.read("Quillbrook", "frmMain", "Left", "0"), QString("1500"));
}
