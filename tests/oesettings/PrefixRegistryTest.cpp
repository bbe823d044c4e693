// The prefix registry on Wine's own files: loss-free round trips, Wine's value forms,
// key and value name rules, bad files, other writers, batches.
#include "platform/filesystem/Prefix.h"
#include "platform/registry/CodePage.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineHive.h"
#include "platform/registry/WineRegText.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace qb;
using namespace qbtest;

namespace {

// Fixture names that fixture() resolves to files Wine wrote itself; several tests compare a hive
// back to these exact bytes to prove that nothing was written.
const QString kUserFixture = QStringLiteral("wine-prefix/user.reg");
const QString kSystemFixture = QStringLiteral("wine-prefix/system.reg");

// Members are initialised in declaration order, so tp must stay declared before prefix, whose
// initialiser reads tp.root().
struct FixturePrefix {
    TempPrefix tp;
    Prefix prefix{tp.root()};
    FixturePrefix()
    {
        // Both hive files start as the fixtures, so a later readAll of userReg() that still equals
        // fixture(kUserFixture) shows the registry left the file untouched.
        writeAll(prefix.userReg(), fixture(kUserFixture));
        writeAll(prefix.systemReg(), fixture(kSystemFixture));
    }
};

// Builds raw bytes from ints so that values such as 0x80 to 0xff and embedded zeros need no
// escaped literal; each int is cut to a char, e.g. {0xbe, 0xba} gives a two-byte string.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

} // namespace

TEST(CodePage, EveryByteOf1252RoundTripsTheFiveHolesIncluded)
{
    // All 256 byte values in order, so text[i] below is the decoding of byte i.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const CodePage cp;
    // Every byte of this page decodes to exactly one UTF-16 unit, hence 256 units for 256 bytes.
    const std::u16string text = cp.decode(all);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text[0x80], 0x20AC);
    // 0x81 is one of the five unassigned bytes; it decodes to the code point of the same number,
    // which is what lets encode give the byte back.
    EXPECT_EQ(text[0x81], 0x81);
    EXPECT_EQ(text[0x9F], 0x178);
    EXPECT_EQ(text[0xE9], 0xE9);
    // Encoding the decoded text must give all 256 bytes back unchanged, holes included, and
    // nothing may be reported as unencodable.
    EXPECT_EQ(cp.encode(text), all);
    EXPECT_TRUE(cp.unencodable(text).empty());
}

TEST(CodePage, ConvertsInTheNamedPageAndNamesWhatDoesNotFit)
{
    struct Case {
        unsigned page;
        std::u16string text;
        std::string bytes;
        std::u16string missing;
    };
    // Each case holds the text, its expected bytes, and the characters that do not fit. Every
    // unfit character becomes one '?', but missing names each character once: two coffee cups give
    // "? ?" yet one U+2615. A surrogate pair such as U+1F600 is one character and so one '?'.
    const std::vector<Case> cases = {
        {1252, u"Caf\u00e9 \u20ac", "Caf\xe9 \x80", u""},
        {1252, u"\u65e5\u672c.htm", "??.htm", u"\u65e5\u672c"},
        {1252, u"Caf\u00e9 \u2615 \u2615.htm", "Caf\xe9 ? ?.htm", u"\u2615"},
        {1252, u"a\U0001F600b", "a?b", u"\U0001F600"},
        {1251, u"\u041f\u0440\u0438\u0432\u0435\u0442.htm", "\xcf\xf0\xe8\xe2\xe5\xf2.htm", u""},
        {1251, u"Caf\u00e9", "Caf?", u"\u00e9"},
        {1253, u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", "\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1", u""},
        {932, u"\u65e5\u672c.htm", "\x93\xfa\x96\x7b.htm", u""},
        {932, u"\u00e9\u65e5", "?\x93\xfa", u"\u00e9"},
    };
    for (const Case& c : cases) {
        const auto cp = CodePage::fromNumber(c.page);
        ASSERT_TRUE(cp) << c.page;
        EXPECT_EQ(cp->encode(c.text), c.bytes) << c.page << " " << c.bytes;
        EXPECT_EQ(cp->unencodable(c.text), c.missing) << c.page << " " << c.bytes;
        // The round trip back is checked only when nothing was replaced, since a '?' decodes to
        // '?' and not to the character it stood for.
        if (c.missing.empty()) {
            EXPECT_EQ(cp->decode(c.bytes), c.text) << c.page << " " << c.bytes;
        }
    }
    // A double-byte lead byte at the very end, with no trail byte, decodes to U+FFFD rather than
    // being dropped.
    EXPECT_EQ(CodePage::fromNumber(932)->decode("a\x93"), u"a\ufffd"); // a lead byte without its trail
    // A page number the class does not know gives an empty optional, not a fallback page.
    EXPECT_FALSE(CodePage::fromNumber(4242));
    // parseNumber ignores surrounding spaces but refuses trailing letters.
    EXPECT_EQ(CodePage::parseNumber(u" 1251 "), 1251u);
    EXPECT_EQ(CodePage::parseNumber(u"12a"), std::nullopt);
    // describe names each character as its UTF-8 bytes followed by its code point; a control
    // character such as U+0001 is given by its code point alone.
    EXPECT_EQ(CodePage::describe(u"\u65e5\U0001F600\x01"), "\xe6\x97\xa5 (U+65E5), \xf0\x9f\x98\x80 (U+1F600), (U+0001)");
}

TEST(WineFile, FixturesRoundTripByteForByte)
{
    // load reports failure through a truthy result, so ASSERT_FALSE means it parsed; serialize
    // must then give back the file byte for byte.
    for (const QString& path : {kUserFixture, kSystemFixture}) {
        const QByteArray original = fixture(path);
        ASSERT_FALSE(original.isEmpty()) << path.toStdString();
        WineHive hive;
        ASSERT_FALSE(hive.load(original.toStdString())) << path.toStdString();
        EXPECT_TRUE(hive.serialize() == original.toStdString()) << path.toStdString();
    }
}

// Names keep every unit through a save, a final zero included (only string data has its
// zero implied by the quotes).
TEST(WineFile, NamesEndingInAZeroSurviveASave)
{
    WineHive hive;
    hive.reset("WINE REGISTRY Version 2\n");
    // Both the key and the value name carry a trailing zero unit, which the length argument 2
    // keeps in the std::u16string.
    const std::u16string key(u"K\0", 2), name(u"v\0", 2);
    ASSERT_EQ(hive.createKey(key + u"\\Sub"), WineHive::Change::Changed);
    // Type 4 with four bytes of data; the name's final zero must be written out because, unlike
    // string data, a name gets no zero implied by its quotes.
    ASSERT_EQ(hive.setValue(key, name, 4, std::string("\1\0\0\0", 4)), WineHive::Change::Changed);
    WineHive again;
    ASSERT_FALSE(again.load(hive.serialize())) << hive.serialize();
    EXPECT_TRUE(again.exists(key + u"\\Sub"));
    // If the trailing zero were lost on save, "K" would exist after the reload; its absence shows
    // the zero went through.
    EXPECT_FALSE(again.exists(u"K"));
    EXPECT_TRUE(again.findValue(key, name));
    EXPECT_FALSE(again.findValue(key, u"v"));
}

// Every value and key of the fixtures, re-written by our own writer, comes out as Wine
// wrote it; keys and values stand in the order we insert new ones in.
TEST(WineFile, OurWriterMatchesEveryLineWineWrote)
{
    for (const QString& path : {kUserFixture, kSystemFixture}) {
        // Points into paths, which no longer grows once the scan below ends, so the pointer stays
        // valid through the second loop.
        const std::u16string* previous = nullptr;
        int values = 0;
        std::string text = fixture(path).toStdString();
        WineHive again;
        ASSERT_FALSE(again.load(text));
        std::vector<std::u16string> paths;
        std::size_t pos = 0;
        // Finds each line that starts with '[', parses the quoted key path up to ']', and checks
        // that formatKeyPath writes the same text that stands between the brackets.
        while ((pos = text.find("\n[", pos)) != std::string::npos) {
            ++pos;
            std::size_t q = pos + 1;
            std::u16string p;
            ASSERT_TRUE(winereg::parseQuoted(text, q, ']', p));
            EXPECT_EQ(winereg::formatKeyPath(p), text.substr(pos + 1, q - pos - 2));
            paths.push_back(p);
        }
        // Lower bounds on keys and values make sure the fixture really drove these loops, so a
        // parse that found almost nothing cannot pass.
        ASSERT_GT(paths.size(), 50u);
        for (const auto& p : paths) {
            if (previous) {
                // Consecutive keys in Wine's file must compare as strictly ascending, so the order
                // comparePaths gives is the order Wine uses.
                EXPECT_LT(winereg::comparePaths(*previous, p), 0) << path.toStdString();
            }
            previous = &p;
            const WineHive::Key* key = again.find(p);
            ASSERT_TRUE(key);
            for (std::size_t i = 0; i < key->values().size(); ++i) {
                const auto& v = key->values()[i];
                std::string line;
                // Re-encodes the loaded name, type and data with the writer and expects exactly
                // the raw line that load kept from the file.
                winereg::appendValue(line, v.name, v.type, v.data);
                EXPECT_EQ(line, std::string(v.raw));
                if (i) {
                    // Values within a key are also strictly ascending under compareNames, the
                    // order used when a new value is inserted.
                    EXPECT_LT(winereg::compareNames(key->values()[i - 1].name, v.name), 0);
                }
                ++values;
            }
        }
        EXPECT_GT(values, 500);
    }
}

// The value forms Wine writes for data set through the ANSI functions, and the same
// bytes back through the ANSI query, before and after a reload from the file.
TEST(PrefixRegistry, ValueFormsAreWrittenAsWineWritesThem)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    struct Case {
        std::string name;
        std::uint32_t type;
        std::string data;
        std::string line;
    };
    // Type 1 data that ends in a zero is written as quoted text with the zero implied; "abc"
    // without one cannot be, so it becomes hex(1) of its UTF-16 bytes 61,00,62,00,63,00. Four
    // dword bytes give dword:12345678, while two give hex(4):78,56.
    const std::vector<Case> cases = {
        {"SzNormal", 1, std::string("abc\0", 4), R"("SzNormal"="abc")"},
        {"SzNoNul", 1, "abc", R"("SzNoNul"=hex(1):61,00,62,00,63,00)"},
        {"SzLen0", 1, "", R"("SzLen0"=hex(1):)"},
        {"SzEmpty1", 1, std::string("\0", 1), R"("SzEmpty1"="")"},
        {"Mid0", 1, std::string("ab\0cd\0", 6), R"("Mid0"="ab\0cd")"},
        {"Bin5", 3, bytes({0, 1, 0xff, 0x80, 0x7f}), R"("Bin5"=hex:00,01,ff,80,7f)"},
        {"Bin0", 3, "", R"("Bin0"=hex:)"},
        {"Dword", 4, bytes({0x78, 0x56, 0x34, 0x12}), R"("Dword"=dword:12345678)"},
        {"Dword2", 4, bytes({0x78, 0x56}), R"("Dword2"=hex(4):78,56)"},
        {"Expand", 2, std::string("%TEMP%\\x\0", 9), R"("Expand"=str(2):"%TEMP%\\x")"},
        {"Multi", 7, std::string("one\0two\0\0", 9), R"("Multi"=str(7):"one\0two\0")"},
        {"Qword", 11, bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}), R"("Qword"=hex(b):88,77,66,55,44,33,22,11)"},
        {"Type1234", 0x1234, "hi", R"("Type1234"=hex(1234):68,69)"},
        {"Cp1252", 1, bytes({0x80, 0xe9, 0x81, 0xff, 0}), R"("Cp1252"="\x20ac\xe9\x81\xff")"},
        {"HexFollow", 1, std::string("\xe9" "abc \x80" "1\0", 8), R"("HexFollow"="\x00e9abc \x20ac1")"},
        {"Ctl", 1, std::string("tab\there\nnl\rcr\x01\0", 16), R"("Ctl"="tab\there\nnl\rcr\1")"},
        {"Quote\"d", 1, std::string("say \"hi\"\0", 9), R"("Quote\"d"="say \"hi\"")"},
        {"Back\\slash", 1, std::string("C:\\dir\\file\0", 12), R"("Back\\slash"="C:\\dir\\file")"},
        {"Caf\xe9", 3, "x", R"("Caf\xe9"=hex:78)"},
        {"", 1, std::string("default value\0", 14), R"(@="default value")"},
    };
    {
        // This registry lives in its own block, so the reload further down is a separate instance
        // that learns the values only from the file.
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\Forms")), 0);
        for (const Case& c : cases)
            ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\Forms", c.name, c.type, c.data), 0) << c.name;
        for (const Case& c : cases) {
            std::uint32_t type = 0;
            // Each value must come back through the ANSI query as the exact bytes and type that
            // were set, trailing zero or not.
            EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, "Software\\Forms", c.name, &type), c.data) << c.name;
            EXPECT_EQ(type, c.type) << c.name;
        }
    }
    const std::string file = readAll(prefix.userReg()).toStdString();
    for (const Case& c : cases)
        EXPECT_NE(file.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\n" << file;

    PrefixRegistry fresh(prefix.userReg(), prefix.systemReg());
    for (const Case& c : cases)
        EXPECT_EQ(queryAnsi(fresh, Hive::CurrentUser, "software\\FORMS\\", c.name), c.data) << c.name;
}

TEST(PrefixRegistry, LongBinaryWrapsAsWineWrapsIt)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("K")), 0);
    std::string data;
    // 100 bytes, 0 through 99, enough to need Wine's continuation lines.
    for (int i = 0; i < 100; ++i)
        data += char(i);
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "K", "Bin100", RegType::Binary, data), 0);
    const QByteArray wine = fixture(kUserFixture);
    const qsizetype at = wine.indexOf("\"Bin100\"=");
    // Cuts Wine's own text from "Bin100"= up to the newline before "Bin5"; the +1 keeps that
    // newline, so the wrapped hex lines must match Wine's exactly.
    const QByteArray expected = wine.mid(at, wine.indexOf("\n\"Bin5\"", at) - at + 1);
    EXPECT_TRUE(readAll(prefix.userReg()).contains("\n" + expected)) << expected.toStdString();
}

// What Wine wrote comes back through the ANSI query as the bytes that were written.
TEST(PrefixRegistry, ReadsTheFixtureValuesAsWineReturnsThem)
{
    FixturePrefix fp;
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    const char* vals = "Software\\RegOracleTest\\Vals";
    const std::string x300(300, 'x');
    struct Case {
        const char* key;
        std::string name;
        std::optional<std::string> data;
    };
    // A lower-case name such as "szwithnul" finds SzWithNul, and "Missing" gives nullopt. Values
    // of types other than a string come back as their raw bytes, e.g. Type1234 gives "hi".
    const std::vector<Case> cases = {
        {vals, "SzWithNul", std::string("abc\0", 4)},
        {vals, "SzNoNulNextX", "abc"},
        {vals, "szwithnul", std::string("abc\0", 4)},
        {vals, "Cp1252", bytes({0x80, 0xe9, 0x81, 0xff, 0})},
        {vals, "Mid0NoEnd", std::string("ab\0cd", 5)},
        {vals, "Mid0Bin", std::string("ab\0cd\0", 6)},
        {vals, "ExpNoNul", "%PATH%"},
        {vals, "MultiOneNul", std::string("a\0b", 3)},
        {vals, "Text300NextZ", x300},
        {vals, "\xc9T\xc9", std::string("accent\0", 7)}, // non-ASCII letters compare without case
        {vals, "", std::string("dflt\0", 5)},
        {vals, "Missing", std::nullopt},
        {"Software\\RegOracleTest\\Set", "Dw2", bytes({0xbe, 0xba})},
        {"Software\\RegOracleTest\\Set", "Dw0", ""},
        {"Software\\RegOracleTest\\Set", "Type1234", "hi"},
        {"Software\\RegOracleTest\\Disk\\Sub Key \xe9 [x]", "v", bytes({0x78, 0x56, 0x34, 0x12})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, c.key, c.name), c.data) << c.key << " " << c.name;

    RegHandle h = 0;
    // Opens with options 0 and query access; the handle feeds the size and buffer checks below.
    ASSERT_EQ(reg.openKey(Hive::CurrentUser, vals, 0, RegAccess::QueryValue, &h), 0);
    std::uint32_t maxLen = 0;
    EXPECT_EQ(reg.queryInfoKey(h, &maxLen), 0);
    // The longest value is 300 characters plus its zero, stored as UTF-16: (300 + 1) × 2 = 602
    // bytes.
    EXPECT_EQ(maxLen, 602u); // Text300Next0: 300 characters and the zero, in UTF-16

    // Too small a buffer: the size needed, and the buffer left alone.
    std::uint8_t small[3] = {9, 9, 9};
    std::uint32_t size = 3;
    // A 3-byte buffer is smaller than the 4 bytes SzWithNul needs: MoreData is returned, size is
    // set to 4, and small[0] still holds its 9.
    EXPECT_EQ(reg.queryValue(h, "SzWithNul", nullptr, small, &size), RegError::MoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 9);
    // A value without its zero leaves the bytes after it as they were.
    std::uint8_t buf[8];
    std::memset(buf, 7, sizeof buf);
    size = sizeof buf;
    // The value is stored without a zero, so 3 bytes come back and no terminator is added: buf[3]
    // keeps its 7.
    EXPECT_EQ(reg.queryValue(h, "SzNoNulNextX", nullptr, buf, &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[3], 7);
    reg.closeKey(h);

    // The local-machine hive is served from system.reg through the same handle calls.
    ASSERT_EQ(reg.openKey(Hive::LocalMachine, "Software\\Microsoft\\Shared Tools\\MSInfo", 0, 1, &h), 0);
    reg.closeKey(h);
}

TEST(PrefixRegistry, KeyPathsFollowTheWindowsRules)
{
    FixturePrefix fp;
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    struct Case {
        std::string path;
        bool opens;
    };
    // Names compare without case and one trailing backslash is allowed, but a doubled or leading
    // backslash is not. A key that exists only through its subkeys still opens, a partial name
    // such as "Dis" does not match, and the empty path opens the hive itself.
    const std::vector<Case> cases = {
        {"Software\\RegOracleTest\\Disk", true},
        {"SOFTWARE\\regoracletest\\DISK", true},
        {"Software\\RegOracleTest\\Disk\\", true},
        {"Software\\RegOracleTest\\Disk\\\\", false},
        {"Software\\\\RegOracleTest\\Disk", false},
        {"\\Software\\RegOracleTest\\Disk", false},
        {"Software\\RegOracleTest", true},     // exists through its subkeys only
        {"Software\\RegOracleTest\\Alpha", true},
        {"Software\\RegOracleTest\\Caf\xe9", true},
        {"Software\\RegOracleTest\\CAF\xc9", true},
        {"Software\\RegOracleTest\\Disk\\Sub Key \xe9 [x]", true},
        {"Software\\RegOracleTest\\Dis", false},
        {"Software\\RegOracleTest\\Disk\\Empty\\Deeper", false},
        {"", true}, // the hive itself
    };
    for (const Case& c : cases) {
        // Starts at 77 so the check below proves a failed open writes 0 to the handle.
        RegHandle h = 77;
        const RegStatus st = reg.openKey(Hive::CurrentUser, c.path, 0, RegAccess::QueryValue, &h);
        EXPECT_EQ(st == 0, c.opens) << c.path;
        EXPECT_EQ(h != 0, c.opens) << c.path;
        if (c.opens) {
            EXPECT_EQ(reg.closeKey(h), 0);
        } else {
            EXPECT_EQ(st, RegError::FileNotFound) << c.path;
        }
    }
    RegHandle h = 0;
    // A root handle value other than the two hives the class serves is refused as an invalid
    // handle rather than as a missing key.
    EXPECT_EQ(reg.openKey(0x80000003u, "Software", 0, 1, &h), RegError::InvalidHandle);
    // Closing a handle that was never handed out is refused in the same way.
    EXPECT_EQ(reg.closeKey(12345), RegError::InvalidHandle);

    // Opening never creates: the file is untouched after all of the above.
    EXPECT_EQ(readAll(fp.prefix.userReg()), fixture(kUserFixture));

    // A handle opened for reading cannot write, and the other way round.
    ASSERT_EQ(reg.openKey(Hive::CurrentUser, "Software\\RegOracleTest\\Info", 0, RegAccess::QueryValue, &h), 0);
    // Access is checked per handle: a handle opened only to query cannot set, and one opened only
    // to set cannot query.
    EXPECT_EQ(reg.setValue(h, "x", 1, reinterpret_cast<const std::uint8_t*>("a"), 1), RegError::AccessDenied);
    reg.closeKey(h);
    ASSERT_EQ(reg.openKey(Hive::CurrentUser, "Software\\RegOracleTest\\Info", 0, RegAccess::SetValue, &h), 0);
    std::uint32_t size = 0;
    EXPECT_EQ(reg.queryValue(h, "", nullptr, nullptr, &size), RegError::AccessDenied);
    reg.closeKey(h);
}

TEST(PrefixRegistry, ReplacingAValueKeepsItsFirstSpellingAndPlace)
{
    FixturePrefix fp;
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    // "CASENAME" matches the existing "CaseName" without case, so the value is replaced in place
    // and keeps its first spelling. "upper" has no zero, so it is written as hex(1).
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Vals", "CASENAME", 1, "upper"), 0);
    // A new name is inserted by compareNames order, landing between "Cp1252" and "Dword".
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Vals", "cp1252X", 4, std::string("\1\0\0\0", 4)), 0);
    const QByteArray text = readAll(fp.prefix.userReg());
    EXPECT_TRUE(text.contains("\n\"Bin5\"=hex:00,01,ff,80,7f\n\"CaseName\"=hex(1):75,00,70,00,70,00,65,00,72,00\n\"Cp1252\"="));
    EXPECT_TRUE(text.contains("\n\"Cp1252\"=\"\\x20ac\\xe9\\x81\\xff\"\n\"cp1252X\"=dword:00000001\n\"Dword\"="));
    EXPECT_FALSE(text.contains("CASENAME"));
}

// A change rewrites the lines of its own key, with Wine's timestamp lines, and nothing else.
TEST(PrefixRegistry, AChangeTouchesOnlyItsKey)
{
    FixturePrefix fp;
    const QList<QByteArray> before = fixture(kUserFixture).split('\n');
    const auto t0 = std::time(nullptr);
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Info", "New", 1, "x"), 0);
    const QByteArray saved = readAll(fp.prefix.userReg());
    const QList<QByteArray> after = saved.split('\n');
    qsizetype head = 0;
    // Trims the lines both files share at the start and at the end; the tail bound stops at head
    // so the two trims cannot overlap, leaving only the lines that changed.
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> removed = before.mid(head, before.size() - head - tail);
    const QList<QByteArray> added = after.mid(head, after.size() - head - tail);
    // The old key line, its #time line and its one value are removed; the four added lines are the
    // new key line, the new #time line, the same default value and the new value.
    ASSERT_EQ(removed, (QList<QByteArray>{"[Software\\\\RegOracleTest\\\\Info] 1797111391", "#time=1dd8a80da2779ea", "@=\"abc\""}));
    ASSERT_EQ(added.size(), 4) << added.join('\n').toStdString();
    const auto keyLine = QRegularExpression(QStringLiteral(R"(^\[Software\\\\RegOracleTest\\\\Info\] (\d+)$)")).match(QString::fromLatin1(added[0]));
    const auto timeLine = QRegularExpression(QStringLiteral("^#time=([0-9a-f]+)$")).match(QString::fromLatin1(added[1]));
    ASSERT_TRUE(keyLine.hasMatch() && timeLine.hasMatch());
    const qint64 secs = keyLine.captured(1).toLongLong();
    const quint64 ft = timeLine.captured(1).toULongLong(nullptr, 16);
    // The seconds on the key line must fall between the start of the test and now.
    EXPECT_GE(secs, t0);
    EXPECT_LE(secs, std::time(nullptr));
    // #time counts 100-nanosecond ticks, so subtracting kUnixEpochAsFiletime and dividing by
    // 10,000,000 must give the same seconds the key line shows.
    EXPECT_EQ(qint64((ft - winereg::kUnixEpochAsFiletime) / 10000000u), secs);
    EXPECT_EQ(after[head + 2], "@=\"abc\"");
    EXPECT_EQ(after[head + 3], "\"New\"=hex(1):78,00");

    // A later change elsewhere leaves this key's lines (and time) as the first save wrote them.
    const qsizetype at = saved.indexOf("[Software\\\\RegOracleTest\\\\Info]");
    // Takes the Info block up to the blank line after it, to check below that a later save leaves
    // it byte for byte.
    const QByteArray infoBlock = saved.mid(at, saved.indexOf("\n\n", at) - at);
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\NoDefault", "Other", 3, "y"), 0);
    const QByteArray later = readAll(fp.prefix.userReg());
    EXPECT_TRUE(later.contains(infoBlock + "\n\n"));
    // The file must grow by exactly the new value line, so no other line changes length.
    EXPECT_EQ(later.size(), saved.size() + qsizetype(std::strlen("\"Other\"=hex:79\n")));
}

TEST(PrefixRegistry, AWriteOfTheSameDataLeavesTheFileAlone)
{
    FixturePrefix fp;
    // An inode that stays the same shows the file was not replaced; a save that wrote a new file
    // in its place would give a new inode.
    const ino_t inode = inodeOf(fp.prefix.userReg());
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    // Sets the default value to the data it already holds; an empty batch follows, and neither may
    // write.
    EXPECT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Info", "", 1, std::string("abc\0", 4)), 0);
    {
        RegistryBatch batch(reg);
    }
    EXPECT_EQ(inodeOf(fp.prefix.userReg()), inode);
    EXPECT_EQ(readAll(fp.prefix.userReg()), fixture(kUserFixture));
}

TEST(PrefixRegistry, BadFilesAreNeverWrittenAndReportedOnce)
{
    struct Case {
        const char* text;
        QString where;
    };
    // "K" followed by 512 more "\\K" levels is 513 levels, one past the 512 limit.
    std::string deep = "WINE REGISTRY Version 2\n\n[K";
    for (int i = 1; i < 513; ++i)
        deep += "\\\\K";
    deep += "] 1\n";
    // One key name of 256 characters and one value name of 16384 characters, each one past its
    // limit.
    const std::string longKey = "WINE REGISTRY Version 2\n\n[Software\\\\" + std::string(256, 'k') + "] 1\n";
    const std::string longName = "WINE REGISTRY Version 2\n\n[Software] 1\n\"" + std::string(16384, 'n') + "\"=dword:1\n";
    const std::vector<Case> cases = {
        {deep.c_str(), QStringLiteral(":3: key path deeper than 512 levels")},
        {longKey.c_str(), QStringLiteral(":3: key name longer than 255 characters")},
        {longName.c_str(), QStringLiteral(":4: value name longer than 16383 characters")},
        // A file cut inside a wrapped hex list, just after a comma.
        {"WINE REGISTRY Version 2\n\n[Software] 1\n\"a\"=hex:01,02,\\\n  03,", QStringLiteral(":4: hex list cut short")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n\"a\"=hex:01,02,", QStringLiteral(":4: hex list cut short")},
        {"REGEDIT4\n\n[Software]\n", QStringLiteral(":1: not a Wine registry file")},
        {"", QStringLiteral(":1: not a Wine registry file")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n#time=1\n\"a\"=dword:1\n\"b\"=word:2\n", QStringLiteral(":6: unknown value form")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n\"a\"=\"open\n", QStringLiteral(":4: text without its closing quote")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n\"a\"=hex:01,zz\n", QStringLiteral(":4: bad hex byte")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n\"a\"=hex:01,\\\n", QStringLiteral(":4: hex list continues past the end of the file")},
        {"WINE REGISTRY Version 2\n\"a\"=\"b\"\n", QStringLiteral(":2: value before the first key")},
        {"WINE REGISTRY Version 2\n\n[Software\n", QStringLiteral(":3: key name without its closing bracket")},
        {"WINE REGISTRY Version 2\n\n[Software] 1\nrubbish\n", QStringLiteral(":4: unrecognised line")},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        Prefix prefix(tp.root());
        writeAll(prefix.userReg(), c.text);
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        QStringList seen;
        reg.setProblemHandler([&](const QString& m) { seen << m; });
        RegHandle h = 0;
        // A hive that failed to parse looks empty to open, so opening gives FileNotFound, while
        // create and set return BadDb instead of writing over the file.
        EXPECT_EQ(reg.openKey(Hive::CurrentUser, "Software", 0, RegAccess::SetValue, &h), RegError::FileNotFound) << c.text;
        EXPECT_EQ(reg.openKey(Hive::CurrentUser, "", 0, RegAccess::SetValue, &h), RegError::FileNotFound);
        EXPECT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\New")), RegError::BadDb);
        EXPECT_EQ(reg.setValueData(Hive::CurrentUser, QStringLiteral("Software"), QStringLiteral("a"), 4, QByteArray("\1\0\0\0", 4)), RegError::BadDb);
        // Four calls hit the same bad file, yet exactly one problem is reported, prefixed by the
        // file's path and line number.
        ASSERT_EQ(seen.size(), 1) << seen.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(seen[0].startsWith(prefix.userReg() + c.where)) << seen[0].toStdString();
        EXPECT_EQ(reg.problems(), seen);
        // The bad file is left byte for byte as it was.
        EXPECT_EQ(readAll(prefix.userReg()), QByteArray(c.text));
        // The other hive is not affected.
        EXPECT_EQ(reg.createKey(Hive::LocalMachine, QStringLiteral("Software\\Ok")), 0);
    }
}

TEST(PrefixRegistry, ProblemsFoundBeforeTheHandlerReachItWhenItIsSet)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    writeAll(prefix.systemReg(), "garbage");
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    RegHandle h = 0;
    // Both opens fail on the garbage system.reg before any handler is set.
    EXPECT_NE(reg.openKey(Hive::LocalMachine, "Software", 0, 1, &h), 0);
    EXPECT_NE(reg.openKey(Hive::LocalMachine, "Software", 0, 1, &h), 0);
    QStringList seen;
    reg.setProblemHandler([&](const QString& m) { seen << m; });
    // Setting the handler delivers the problem found earlier, once only, though two opens had met
    // it.
    EXPECT_EQ(seen, QStringList{prefix.systemReg() + QStringLiteral(":1: not a Wine registry file (the first line is not \"WINE REGISTRY Version 2\")")});
    // Mended on disk: it reads again.
    writeAll(prefix.systemReg(), "WINE REGISTRY Version 2\n\n[Software] 1\n");
    // Once the file is mended on disk it is read again, with no new report.
    EXPECT_EQ(reg.openKey(Hive::LocalMachine, "Software", 0, 1, &h), 0);
    EXPECT_EQ(seen.size(), 1);
}

TEST(PrefixRegistry, ChangesByAnotherWriterAreSeenAndKept)
{
    FixturePrefix fp;
    PrefixRegistry a(fp.prefix.userReg(), fp.prefix.systemReg());
    PrefixRegistry b(fp.prefix.userReg(), fp.prefix.systemReg());
    const char* key = "Software\\RegOracleTest\\Set";
    ASSERT_EQ(queryAnsi(a, Hive::CurrentUser, key, "Allowed"), std::string("yes\0", 4));
    ASSERT_EQ(queryAnsi(b, Hive::CurrentUser, key, "Allowed"), std::string("yes\0", 4));

    // Each writer picks up the other's saves: b sees FromA, and a's later save keeps b's FromB, as
    // the third reader c confirms.
    ASSERT_EQ(setAnsi(a, Hive::CurrentUser, key, "FromA", 1, "a"), 0);
    EXPECT_EQ(queryAnsi(b, Hive::CurrentUser, key, "FromA"), "a");
    ASSERT_EQ(setAnsi(b, Hive::CurrentUser, key, "FromB", 1, "b"), 0);
    ASSERT_EQ(setAnsi(a, Hive::CurrentUser, key, "FromA2", 1, "c"), 0);

    PrefixRegistry c(fp.prefix.userReg(), fp.prefix.systemReg());
    EXPECT_EQ(queryAnsi(c, Hive::CurrentUser, key, "FromA"), "a");
    EXPECT_EQ(queryAnsi(c, Hive::CurrentUser, key, "FromB"), "b");
    EXPECT_EQ(queryAnsi(c, Hive::CurrentUser, key, "FromA2"), "c");

    // A key removed by someone else: an open handle finds it gone.
    RegHandle h = 0;
    // The handle is opened before b deletes the key; a's next set and info query on that handle
    // then fail, because a sees the key is gone.
    ASSERT_EQ(a.openKey(Hive::CurrentUser, key, 0, RegAccess::SetValue | RegAccess::QueryValue, &h), 0);
    ASSERT_EQ(b.deleteKey(Hive::CurrentUser, QString::fromLatin1(key)), 0);
    EXPECT_NE(a.setValue(h, "x", 3, reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
    EXPECT_NE(a.queryInfoKey(h, nullptr), 0);
    a.closeKey(h);
}

// A batch holds its writes until its end; the file is then replaced once, with all of them,
// on top of whatever another writer saved meanwhile.
TEST(PrefixRegistry, ABatchSavesOnceAtItsEnd)
{
    FixturePrefix fp;
    const QByteArray original = readAll(fp.prefix.userReg());
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    const char* key = "Software\\RegOracleTest\\Set";
    {
        // Batches nest; the inner one ending saves nothing, and only the outer end writes the
        // file.
        RegistryBatch outer(reg);
        {
            RegistryBatch inner(reg);
            ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "One", 1, "1"), 0);
        }
        ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Two", 1, "2"), 0);
        // Reads inside a batch see its pending writes, while the file on disk still equals
        // original.
        EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, key, "One"), "1");
        EXPECT_EQ(readAll(fp.prefix.userReg()), original);

        // Someone who ignores our lock (Wine itself) writes meanwhile.
        QByteArray theirs = original;
        // Another writer replaces the file by rename in the middle of the batch; the batch's three
        // values must be laid on top of "Reserved"="theirs", not on the copy read before.
        theirs.replace("\"Reserved\"=\"r\"", "\"Reserved\"=\"theirs\"");
        writeAll(fp.prefix.userReg() + QStringLiteral(".other"), theirs);
        ::rename(QFile::encodeName(fp.prefix.userReg() + QStringLiteral(".other")).constData(),
                 QFile::encodeName(fp.prefix.userReg()).constData());
        ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Three", 1, "3"), 0);
    }
    EXPECT_TRUE(reg.batchOutcome().ok());
    PrefixRegistry fresh(fp.prefix.userReg(), fp.prefix.systemReg());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"One", "1"}, {"Two", "2"}, {"Three", "3"}, {"Reserved", std::string("theirs\0", 7)}};
    for (const auto& [name, data] : expected)
        EXPECT_EQ(queryAnsi(fresh, Hive::CurrentUser, key, name), data) << name;
    // The temporary file used to replace user.reg is gone once the batch has saved.
    EXPECT_FALSE(QFile::exists(fp.prefix.userReg() + QStringLiteral(".quillbrook-tmp")));

    // An abandoned batch saves nothing.
    const QByteArray saved = readAll(fp.prefix.userReg());
    {
        RegistryBatch batch(reg);
        ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Four", 1, "4"), 0);
        // Abandoning records a status and a reason; later writes in the same batch return that
        // status.
        reg.abandonBatch(RegError::NoTranslation, "why");
        EXPECT_EQ(reg.batchOutcome().status, RegError::NoTranslation);
        // Later writes of the abandoned batch are refused too.
        EXPECT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Five", 1, "5"), RegError::NoTranslation);
    }
    EXPECT_EQ(reg.batchOutcome().status, RegError::NoTranslation);
    EXPECT_EQ(reg.batchOutcome().reason, "why");
    EXPECT_EQ(readAll(fp.prefix.userReg()), saved);
    // The abandoned write is dropped from memory as well, not just kept out of the file.
    EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, key, "Four"), std::nullopt);
}

TEST(PrefixRegistry, AMissingFileIsAnEmptyHive)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    QFile::remove(prefix.userReg());
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    RegHandle h = 0;
    // A missing user.reg reads as an empty hive: opening finds no key, reports no problem and
    // creates no file.
    EXPECT_EQ(reg.openKey(Hive::CurrentUser, "Software", 0, 1, &h), RegError::FileNotFound);
    EXPECT_TRUE(reg.problems().isEmpty());
    EXPECT_FALSE(QFile::exists(prefix.userReg()));
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\A")), 0);
    // The first write creates the file with its header lines and the new key.
    EXPECT_TRUE(readAll(prefix.userReg()).startsWith("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n[Software\\\\A] "));
}

// The tool's key operations keep Wine's layout: new keys in order, keys without values
// written only when they have no subkeys.
TEST(PrefixRegistry, CreatedAndDeletedKeysKeepWinesLayout)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    const auto cu = Hive::CurrentUser;
    ASSERT_EQ(reg.createKey(cu, QStringLiteral("B")), 0);
    ASSERT_EQ(reg.createKey(cu, QStringLiteral("A\\X")), 0);
    ASSERT_EQ(reg.createKey(cu, QStringLiteral("A b")), 0);
    // B is created empty, so it is written as "[B]"; once it gains the subkey, "b\\Sub" keeps B's
    // stored spelling and B itself drops out of the file, as a key without values is written only
    // while it has no subkeys.
    ASSERT_EQ(reg.createKey(cu, QStringLiteral("b\\Sub")), 0); // B keeps its spelling, and is no longer written
    // "a" reaches the key stored as A; giving it a value is what puts "[A]" into the file.
    ASSERT_EQ(reg.setValueData(cu, QStringLiteral("a"), QStringLiteral("v"), 4, QByteArray("\1\0\0\0", 4)), 0);
    const auto keyLines = [&] {
        QStringList out;
        for (const QByteArray& line : readAll(prefix.userReg()).split('\n'))
            if (line.startsWith('['))
                out << QString::fromLatin1(line.left(line.indexOf(']') + 1));
        return out;
    };
    // A key's subkeys follow it directly, so A\\X comes before its sibling "A b".
    EXPECT_EQ(keyLines(), (QStringList{"[A]", "[A\\\\X]", "[A b]", "[B\\\\Sub]"}));
    // Only direct children are listed, each in its stored spelling.
    EXPECT_EQ(reg.subKeys(cu, QString()), (QStringList{"A", "A b", "B"}));
    // Each level of the path comes back in its stored spelling, whatever case is asked for.
    EXPECT_EQ(reg.keyPath(cu, QStringLiteral("b\\SUB")), QStringLiteral("B\\Sub"));

    // With its only subkey gone and no values, B is written again as an empty key.
    ASSERT_EQ(reg.deleteKey(cu, QStringLiteral("b\\sub")), 0); // B now has nothing: written as an empty key
    // Deleting A removes its subkey A\\X too; a second delete then finds nothing.
    ASSERT_EQ(reg.deleteKey(cu, QStringLiteral("A")), 0);
    EXPECT_EQ(keyLines(), (QStringList{"[A b]", "[B]"}));
    EXPECT_EQ(reg.deleteKey(cu, QStringLiteral("A")), RegError::FileNotFound);
    EXPECT_EQ(reg.deleteValue(cu, QStringLiteral("B"), QStringLiteral("nope")), RegError::FileNotFound);

    // The file reads back as written.
    WineHive hive;
    EXPECT_FALSE(hive.load(readAll(prefix.userReg()).toStdString()));
    // The file the writer produced loads cleanly and serialises to the same bytes.
    EXPECT_EQ(hive.serialize(), readAll(prefix.userReg()).toStdString());
}

// Names and texts cross in the prefix's own code page, read from system.reg and read again
// when system.reg changes.
TEST(PrefixRegistry, TextsCrossInThePrefixsOwnCodePage)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    writeAll(prefix.systemReg(), systemRegWithCodePage("1251"));
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    // The code page is read from system.reg when the registry is built.
    EXPECT_EQ(reg.codePage().number(), 1251u);
    const QString privet = QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442");
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\") + privet), 0);
    const std::string key = "Software\\\xcf\xf0\xe8\xe2\xe5\xf2";
    // The key and the value's name and data are given as 1251 bytes; they are decoded with that
    // page before being stored.
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "\xe8\xec\xff", RegType::Sz, "\xcf\xf0\xe8\xe2\xe5\xf2"), 0);
    // Wine keeps Unicode: the letters, not the bytes.
    const auto values = reg.values(Hive::CurrentUser, QStringLiteral("Software\\") + privet);
    ASSERT_TRUE(values && values->size() == 1);
    // The stored name is Unicode letters, not the 1251 bytes passed in.
    EXPECT_EQ(values->front().name, QString::fromUtf8("\u0438\u043c\u044f"));
    // The ANSI data carried no terminating zero, so the stored UTF-16 data is storedSz's form of
    // the same text minus its last two bytes.
    EXPECT_EQ(values->front().data, storedSz(privet).chopped(2));
    // Querying through ANSI encodes the stored letters back into the same 1251 bytes.
    EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, key, "\xe8\xec\xff"), "\xcf\xf0\xe8\xe2\xe5\xf2");

    struct Case {
        QByteArray systemReg;
        unsigned page;
        bool reported;
    };
    // A system.reg without the setting falls back to 1252 with no report; a page number the class
    // does not know also falls back to 1252 and is reported once.
    const std::vector<Case> cases = {
        {systemRegWithCodePage("1253"), 1253, false},
        {fixture(kSystemFixture), 1252, false},
        {"WINE REGISTRY Version 2\n\n[Software] 1\n", 1252, false},
        {systemRegWithCodePage("77777"), 1252, true},
    };
    for (const Case& c : cases) {
        writeAll(prefix.systemReg() + ".new", c.systemReg);
        ::rename(QFile::encodeName(prefix.systemReg() + ".new").constData(), QFile::encodeName(prefix.systemReg()).constData());
        EXPECT_EQ(reg.codePage().number(), c.page) << c.page;
        EXPECT_EQ(reg.problems().size(), c.reported ? 1 : 0) << c.page;
    }
    EXPECT_TRUE(reg.problems().value(0).contains(QStringLiteral("77777")));
}

// Registry files that are not what they seem: refused with a reason, never followed, never
// blocked on, and left as they were.
TEST(PrefixRegistry, HostileFilesAreRefusedAndLeftAlone)
{
    struct Case {
        const char* what;
        std::function<void(const Prefix&, const QString& outside)> arrange;
        QString says; // empty: the write goes through
    };
    // Each symbolic link in these cases is created in one place; the ASSERT inside the lambda
    // fails the test if a link cannot be made.
    const auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    const std::vector<Case> cases = {
        {"user.reg a link to a file elsewhere", [&](const Prefix& p, const QString& outside) {
             QFile::remove(p.userReg());
             link(outside, p.userReg());
         }, QStringLiteral("cannot read: it is a symbolic link")},
        {"user.reg a link to /dev/zero", [&](const Prefix& p, const QString&) {
             QFile::remove(p.userReg());
             link(QStringLiteral("/dev/zero"), p.userReg());
         }, QStringLiteral("cannot read: it is a symbolic link")},
        {"user.reg a FIFO", [](const Prefix& p, const QString&) {
             QFile::remove(p.userReg());
             ASSERT_EQ(::mkfifo(QFile::encodeName(p.userReg()).constData(), 0644), 0);
         }, QStringLiteral("cannot read: it is not a regular file")},
        {"user.reg a folder", [](const Prefix& p, const QString&) {
             QFile::remove(p.userReg());
             QDir().mkdir(p.userReg());
         }, QStringLiteral("cannot read: it is not a regular file")},
        {"user.reg larger than 256 MB", [](const Prefix& p, const QString&) {
             // A sparse file of (256 << 20) + 1 = 268,435,457 bytes, one byte past the 256 MB
             // limit, without filling the disk.
             ASSERT_EQ(::truncate(QFile::encodeName(p.userReg()).constData(), (off_t(256) << 20) + 1), 0); // sparse
         }, QStringLiteral("cannot read: it is larger than 256 MB")},
        {"the temporary file planted as a link", [&](const Prefix& p, const QString& outside) {
             // Here the planted link sits where the temporary file goes: the write must still
             // succeed, replacing the link instead of writing through it, and the file outside
             // stays unchanged.
             link(outside, p.userReg() + ".quillbrook-tmp");
         }, QString()},
        {"the temporary file planted as a link to nowhere", [&](const Prefix& p, const QString& outside) {
             link(outside + ".new", p.userReg() + ".quillbrook-tmp");
         }, QString()},
    };
    for (const Case& c : cases) {
        TempPrefix tp;
        Prefix prefix(tp.root());
        const QString outside = tp.base() + "/outside.reg";
        const QByteArray theirs = "WINE REGISTRY Version 2\n\n[Theirs] 1\n";
        writeAll(outside, theirs);
        writeAll(prefix.userReg(), "WINE REGISTRY Version 2\n\n[Software] 1\n");
        c.arrange(prefix, outside);
        // lstat does not follow a link, so the inode, size and time are those of the entry itself;
        // the refused cases compare them after the write.
        struct stat before {};
        ::lstat(QFile::encodeName(prefix.userReg()).constData(), &before);

        QElapsedTimer clock;
        clock.start();
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        QStringList seen;
        reg.setProblemHandler([&](const QString& m) { seen << m; });
        const RegStatus st = reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\New"));
        // A FIFO or /dev/zero must be refused without blocking, so creating the key must return
        // within two seconds.
        EXPECT_LT(clock.elapsed(), 2000) << c.what;
        EXPECT_EQ(readAll(outside), theirs) << c.what;
        EXPECT_FALSE(QFile::exists(outside + ".new")) << c.what;
        if (c.says.isEmpty()) {
            EXPECT_EQ(st, 0) << c.what;
            EXPECT_TRUE(seen.isEmpty()) << c.what;
            QFileInfo saved(prefix.userReg());
            EXPECT_TRUE(saved.isFile() && !saved.isSymLink()) << c.what;
            EXPECT_TRUE(readAll(prefix.userReg()).contains("[Software\\\\New]")) << c.what;
            // The temporary name must be gone, whether as a file or as a dangling link.
            EXPECT_FALSE(QFileInfo(prefix.userReg() + ".quillbrook-tmp").exists() || QFileInfo(prefix.userReg() + ".quillbrook-tmp").isSymLink()) << c.what;
        } else {
            EXPECT_EQ(st, RegError::BadDb) << c.what;
            ASSERT_EQ(seen.size(), 1) << c.what;
            EXPECT_TRUE(seen[0].startsWith(prefix.userReg() + ": " + c.says)) << c.what << ": " << seen[0].toStdString();
            struct stat after {};
            ::lstat(QFile::encodeName(prefix.userReg()).constData(), &after);
            // Same inode, size and modification nanoseconds show that a refused file was neither
            // replaced nor written.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
            EXPECT_EQ(after.st_size, before.st_size) << c.what;
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
        }
    }
}

// Windows' limits hold for writes too: nothing too deep or too long reaches the file.
TEST(PrefixRegistry, KeyDepthAndNameLengthsAreLimitedOnWrite)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    QString deep = QStringLiteral("K");
    // The first "K" plus 511 more levels makes 512, the deepest that is allowed.
    for (int i = 1; i < 512; ++i)
        deep += QStringLiteral("\\K");
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, deep), 0); // 512 levels: the most Windows allows
    const QByteArray before = readAll(prefix.userReg());
    // One level more, a 256-character key name, and a 16384-character value name are each refused
    // with InvalidParameter before anything is written.
    EXPECT_EQ(reg.createKey(Hive::CurrentUser, deep + QStringLiteral("\\K")), RegError::InvalidParameter);
    EXPECT_EQ(reg.createKey(Hive::CurrentUser, QString(256, QLatin1Char('k'))), RegError::InvalidParameter);
    EXPECT_EQ(reg.setValueData(Hive::CurrentUser, QStringLiteral("K"), QString(16384, QLatin1Char('n')), 4, QByteArray(4, '\0')),
              RegError::InvalidParameter);
    // The ANSI path applies the same value-name limit as the Unicode one.
    EXPECT_EQ(setAnsi(reg, Hive::CurrentUser, "K", std::string(16384, 'n'), 4, std::string(4, '\0')), RegError::InvalidParameter);
    // 16383 characters, one under the refused length, is accepted and changes the file.
    EXPECT_EQ(reg.setValueData(Hive::CurrentUser, QStringLiteral("K"), QString(16383, QLatin1Char('n')), 4, QByteArray(4, '\0')), 0);
    EXPECT_NE(readAll(prefix.userReg()), before);
    // And the file, 512 levels deep, reads back.
    PrefixRegistry fresh(prefix.userReg(), prefix.systemReg());
    // A fresh registry reads the 512-level file back without reporting a problem.
    EXPECT_EQ(fresh.keyPath(Hive::CurrentUser, deep), deep);
    EXPECT_TRUE(fresh.problems().isEmpty());
}

// Another program holds the registry lock and the program is asked to end: the batch does not
// wait the lock's full time, and writes nothing.
TEST(PrefixRegistry, AWaitForTheLockGivesWayToARequestToEnd)
{
    FixturePrefix fp;
    const QByteArray original = readAll(fp.prefix.userReg());
    // Another holder takes an exclusive flock on user.reg.lock; LOCK_NB makes the test fail at
    // once instead of hanging if the lock cannot be had.
    const int holder = ::open(QFile::encodeName(fp.prefix.userReg() + QStringLiteral(".lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
    int asked = 0;
    // The give-up callback is polled while the batch waits for the lock; it answers yes on its
    // third call.
    reg.setGiveUp([&] { return ++asked >= 3; });
    {
        RegistryBatch batch(reg);
        setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Set", "One", 1, "1");
    }
    // The batch ends with LockFailed, and its reason says the program was asked to end.
    EXPECT_EQ(reg.batchOutcome().status, RegError::LockFailed);
    EXPECT_NE(reg.batchOutcome().reason.find("asked to end"), std::string::npos) << reg.batchOutcome().reason;
    // Exactly three polls show the wait stops as soon as the callback says yes, not after the
    // lock's full time.
    EXPECT_EQ(asked, 3);
    // Nothing was written while the lock stayed held by the other holder.
    EXPECT_EQ(readAll(fp.prefix.userReg()), original);
    ::close(holder);
}
