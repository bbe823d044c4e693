#include "platform/filesystem/FileSystem.h"
#include "platform/filesystem/Prefix.h"
#include "tests/support/TempPrefix.h"
#include <gtest/gtest.h>

using namespace qb;

TEST(Prefix, FreshPrefixHasDrives)
{
    qbtest::TempPrefix p;
    const DriveMap map = DriveMap::fromPrefix(p.root());
    EXPECT_TRUE(map.letters().contains(QChar('C')));
}
