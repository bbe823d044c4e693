// ReadRegistryValue and WriteRegistryValue on a temporary prefix.
#include "oesettings/mRegistry.h"
#include "platform/filesystem/Prefix.h"
#include "platform/registry/PrefixRegistry.h"
#include "tests/oesettings/RecordingRegistry.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <gtest/gtest.h>

using namespace qb;
using namespace qbtest;

namespace {

constexpr auto CU = Hive::CurrentUser;

// Each test gets a fresh temporary prefix whose user.reg holds the key Software\Test with the
// values below, so tests can change the file without affecting one another.
class RegistryLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(reg.createKey(CU, QStringLiteral("Software\\Test")), 0);
        // Data goes in as std::string with an explicit length, so the embedded zeros in "abc\0" (4
        // bytes) and "ab\0cd" (5 bytes) are stored. ASSERT_EQ inside the lambda returns only from
        // the lambda, so a failed value doesn't stop SetUp; the streamed name tells which value
        // failed.
        const auto set = [&](const char* name, std::uint32_t type, std::string data) {
            ASSERT_EQ(setAnsi(reg, CU, "Software\\Test", name, type, data), 0) << name;
        };
        set("Text300", RegType::Sz, std::string(300, 'x'));
        set("NoZero", RegType::Sz, "abc");
        set("WithZero", RegType::Sz, std::string("abc\0", 4));
        set("MidZero", RegType::Binary, std::string("ab\0cd", 5));
        set("Dw", RegType::Dword, std::string("ABC\0", 4));
        set("Ansi", RegType::Sz, "\x80\xe9");
        set("Empty", RegType::Sz, "");
    }
    // Members are built in declaration order, and the order matters: prefix needs tp's root, and
    // reg needs prefix's file paths.
    TempPrefix tp;
    Prefix prefix{tp.root()};
    PrefixRegistry reg{prefix.userReg(), prefix.systemReg()};
};

} // namespace

TEST_F(RegistryLayer, Reads)
{
    struct Case {
        std::uint32_t hive;
        QString path, name, def, expected;
    };
    // "dflt" tells the two empty outcomes apart: a missing value in an existing key gives the
    // default, while a missing key, a bad path or a bad hive gives "".
    const QString d = QStringLiteral("dflt");
    // A read stops at the first zero, so WithZero gives "abc" and binary MidZero gives "ab". Dword
    // bytes "ABC\0" read back as the text "ABC". Bytes 0x80 0xE9 come back as the two characters
    // the expected string shows. One leading and one trailing backslash are dropped, and case is
    // ignored.
    const std::vector<Case> cases = {
        {CU, "\\Software\\Test", "NoZero", d, "abc"},
        {CU, "Software\\Test", "NoZero", d, "abc"},
        {CU, "\\Software\\Test\\", "NoZero", d, "abc"},
        {CU, "\\SOFTWARE\\test", "nozero", d, "abc"},
        {CU, "\\\\Software\\Test", "NoZero", d, ""}, // only one leading backslash goes
        {CU, "\\Software\\Test", "Text300", d, QString(300, QLatin1Char('x'))},
        {CU, "\\Software\\Test", "WithZero", d, "abc"},
        {CU, "\\Software\\Test", "MidZero", d, "ab"},
        {CU, "\\Software\\Test", "Dw", d, "ABC"},
        {CU, "\\Software\\Test", "Ansi", d, QString::fromUtf8("\u20ac\u00e9")},
        {CU, "\\Software\\Test", "Empty", d, ""},
        {CU, "\\Software\\Test", "Missing", d, "dflt"},
        {CU, "\\Software", "NoZero", d, "dflt"},         // a key that exists through its subkeys
        {CU, "\\Software\\Nope", "NoZero", d, ""},        // a missing key: not the default
        {CU, "\\Software\\\\Test", "NoZero", d, ""},
        {CU, "", "NoZero", d, ""},
        {0, "\\Software\\Test", "NoZero", d, ""},
        {Hive::LocalMachine, "\\Software\\Test", "NoZero", d, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRegistryValue(reg, c.hive, c.path, c.name, c.def), c.expected)
            << c.path.toStdString() << " " << c.name.toStdString();
}

TEST_F(RegistryLayer, Writes)
{
    struct Case {
        QString data;
        std::uint32_t type;
        std::optional<std::string> stored;
    };
    // Dwords are parsed as signed 32-bit text and stored little-endian: "-2" becomes fe ff ff ff.
    // 4294967295 is past 2147483647, so it is refused, as are "x" and "1.5". nullopt means no
    // value was stored, even though the write still returns 0.
    const std::vector<Case> cases = {
        {"1", RegType::Dword, std::string("\1\0\0\0", 4)},
        {"-2", RegType::Dword, std::string("\xfe\xff\xff\xff", 4)},
        {"2147483647", RegType::Dword, std::string("\xff\xff\xff\x7f", 4)},
        {"x", RegType::Dword, std::nullopt},
        {"1.5", RegType::Dword, std::nullopt},
        {"4294967295", RegType::Dword, std::nullopt},
        {"abc", RegType::Sz, "abc"},
        {"abc", RegType::Binary, "abc"},
        {"", RegType::Sz, ""},
        {QString::fromUtf8("\u20ac\u00e9"), RegType::Sz, "\x80\xe9"},
        {"%x%", RegType::ExpandSz, "%x%"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case writes its own value W0, W1 and so on, so the file checks below can pick out a
        // case by its index.
        const QString name = QStringLiteral("W%1").arg(i++);
        EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Test\\"), name, c.data, c.type), 0);
        std::uint32_t type = 0;
        EXPECT_EQ(queryAnsi(reg, CU, "Software\\Test", name.toStdString(), &type), c.stored) << c.data.toStdString();
        // The stored type is checked only when a value was actually written.
        if (c.stored) {
            EXPECT_EQ(type, c.type);
        }
    }
    const QByteArray file = readAll(prefix.userReg());
    // W6 is the text "abc", which appears in the file as hex(1) bytes in UTF-16LE with no
    // terminating zero. W7 is binary and appears as plain hex.
    EXPECT_TRUE(file.contains("\n\"W6\"=hex(1):61,00,62,00,63,00\n"));
    EXPECT_TRUE(file.contains("\n\"W7\"=hex:61,62,63\n"));
    EXPECT_TRUE(file.contains("\n\"W0\"=dword:00000001\n"));
}

// A text the code page cannot hold is not written as '?': the write is refused.
TEST_F(RegistryLayer, TextsOutsideTheCodePageAreRefusedWhole)
{
    // Each refusal must leave user.reg byte for byte as it was. U+0100 is refused whether it
    // appears in the data, the value name or the key path.
    const QByteArray before = readAll(prefix.userReg());
    const QString outside = QString::fromUtf8("a\u0100");
    EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("v"), outside, RegType::Sz), RegError::NoTranslation);
    EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Test"), outside, QStringLiteral("a"), RegType::Sz), RegError::NoTranslation);
    EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Test\\") + outside, QStringLiteral("v"), QStringLiteral("a"), RegType::Sz),
              RegError::NoTranslation);
    EXPECT_EQ(readAll(prefix.userReg()), before);
}

TEST_F(RegistryLayer, WritesThatCannotHappenWriteNothingAndReturnZero)
{
    // A missing key, an empty path, hive 0 and a non-numeric dword each return 0 and change
    // nothing.
    const QByteArray before = readAll(prefix.userReg());
    EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Nope\\"), QStringLiteral("v"), QStringLiteral("a"), 1), 0);
    EXPECT_EQ(WriteRegistryValue(reg, CU, QString(), QStringLiteral("v"), QStringLiteral("a"), 1), 0);
    EXPECT_EQ(WriteRegistryValue(reg, 0, QStringLiteral("\\Software\\Test"), QStringLiteral("v"), QStringLiteral("a"), 1), 0);
    EXPECT_EQ(WriteRegistryValue(reg, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("v"), QStringLiteral("x"), 4), 0);
    EXPECT_EQ(readAll(prefix.userReg()), before);
    RegHandle h = 0;
    // The failed write to Software\Nope must not have created the key.
    EXPECT_NE(reg.openKey(CU, "Software\\Nope", 0, 1, &h), 0);
}

// Each call opens its key with the right access, options 0, and closes it again; the
// status of the write is passed back.
TEST_F(RegistryLayer, EachCallOpensAndClosesItsKey)
{
    // RecordingRegistry passes calls through to reg and records each open. A read of a missing
    // value still opens its key, which gives three opens.
    RecordingRegistry rec(reg);
    ReadRegistryValue(rec, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("NoZero"), QString());
    ReadRegistryValue(rec, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("Missing"), QString());
    WriteRegistryValue(rec, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("V"), QStringLiteral("1"), 4);
    ASSERT_EQ(rec.opens.size(), 3u);
    EXPECT_EQ(rec.opens[0].path, "Software\\Test");
    EXPECT_EQ(rec.opens[0].access, RegAccess::QueryValue);
    EXPECT_EQ(rec.opens[2].access, RegAccess::SetValue);
    for (const auto& o : rec.opens)
        EXPECT_EQ(o.options, 0u);
    // Zero open handles means every open key was closed again.
    EXPECT_EQ(rec.openHandles, 0);

    // A forced set status must come back unchanged, and the key must still be closed.
    rec.forcedSetStatus = RegError::AccessDenied;
    EXPECT_EQ(WriteRegistryValue(rec, CU, QStringLiteral("\\Software\\Test"), QStringLiteral("V"), QStringLiteral("a"), 1),
              RegError::AccessDenied);
    EXPECT_EQ(rec.openHandles, 0);
}
