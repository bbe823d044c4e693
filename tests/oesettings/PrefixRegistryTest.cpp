// The prefix registry on Wine's own files: loss-free round trips, Wine's value forms,
// key and value name rules, bad files, other writers, batches.
#include "platform/filesystem/Prefix.h"
#include "platform/registry/Ansi.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/registry/WineHive.h"
#include "platform/registry/WineRegText.h"
#include "tests/oesettings/RegTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace qb;
using namespace qbtest;

namespace {

const QString kUserFixture = QStringLiteral("wine-prefix/user.reg");
const QString kSystemFixture = QStringLiteral("wine-prefix/system.reg");

struct FixturePrefix {
    TempPrefix tp;
    Prefix prefix{tp.root()};
    FixturePrefix()
    {
        writeAll(prefix.userReg(), fixture(kUserFixture));
        writeAll(prefix.systemReg(), fixture(kSystemFixture));
    }
};

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

} // namespace

TEST(Ansi, RoundTripsEveryByteAndMapsTheRestToQuestionMark)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const QString text = fromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x81), QChar(0x81));
    EXPECT_EQ(text.at(0x9F), QChar(0x178));
    EXPECT_EQ(text.at(0xE9), QChar(0xE9));
    EXPECT_EQ(toAnsi(text), all);
    EXPECT_EQ(toAnsi(QString::fromUtf8("a\u0100\u20ac\U0001F600")), std::string("a?\x80??"));
}

TEST(WineFile, FixturesRoundTripByteForByte)
{
    for (const QString& path : {kUserFixture, kSystemFixture}) {
        const QByteArray original = fixture(path);
        ASSERT_FALSE(original.isEmpty()) << path.toStdString();
        WineHive hive;
        ASSERT_FALSE(hive.load(original.toStdString())) << path.toStdString();
        EXPECT_TRUE(hive.serialize() == original.toStdString()) << path.toStdString();
    }
}

// Every value and key of the fixtures, re-written by our own writer, comes out as Wine
// wrote it; keys and values stand in the order we insert new ones in.
TEST(WineFile, OurWriterMatchesEveryLineWineWrote)
{
    for (const QString& path : {kUserFixture, kSystemFixture}) {
        const std::u16string* previous = nullptr;
        int values = 0;
        std::string text = fixture(path).toStdString();
        WineHive again;
        ASSERT_FALSE(again.load(text));
        std::vector<std::u16string> paths;
        std::size_t pos = 0;
        while ((pos = text.find("\n[", pos)) != std::string::npos) {
            ++pos;
            std::size_t q = pos + 1;
            std::u16string p;
            ASSERT_TRUE(winereg::parseQuoted(text, q, ']', p));
            EXPECT_EQ(winereg::formatKeyPath(p), text.substr(pos + 1, q - pos - 2));
            paths.push_back(p);
        }
        ASSERT_GT(paths.size(), 50u);
        for (const auto& p : paths) {
            if (previous) {
                EXPECT_LT(winereg::comparePaths(*previous, p), 0) << path.toStdString();
            }
            previous = &p;
            const WineHive::Key* key = again.find(p);
            ASSERT_TRUE(key);
            for (std::size_t i = 0; i < key->values.size(); ++i) {
                const auto& v = key->values[i];
                std::string line;
                winereg::appendValue(line, v.name, v.type, v.data);
                EXPECT_EQ(line, std::string(v.raw));
                if (i) {
                    EXPECT_LT(winereg::compareNames(key->values[i - 1].name, v.name), 0);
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
        PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
        ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\Forms")), 0);
        for (const Case& c : cases)
            ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\Forms", c.name, c.type, c.data), 0) << c.name;
        for (const Case& c : cases) {
            std::uint32_t type = 0;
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
    for (int i = 0; i < 100; ++i)
        data += char(i);
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "K", "Bin100", RegType::Binary, data), 0);
    const QByteArray wine = fixture(kUserFixture);
    const qsizetype at = wine.indexOf("\"Bin100\"=");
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
    ASSERT_EQ(reg.openKey(Hive::CurrentUser, vals, 0, RegAccess::QueryValue, &h), 0);
    std::uint32_t maxLen = 0;
    EXPECT_EQ(reg.queryInfoKey(h, &maxLen), 0);
    EXPECT_EQ(maxLen, 602u); // Text300Next0: 300 characters and the zero, in UTF-16

    // Too small a buffer: the size needed, and the buffer left alone.
    std::uint8_t small[3] = {9, 9, 9};
    std::uint32_t size = 3;
    EXPECT_EQ(reg.queryValue(h, "SzWithNul", nullptr, small, &size), RegError::MoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 9);
    // A value without its zero leaves the bytes after it as they were.
    std::uint8_t buf[8];
    std::memset(buf, 7, sizeof buf);
    size = sizeof buf;
    EXPECT_EQ(reg.queryValue(h, "SzNoNulNextX", nullptr, buf, &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[3], 7);
    reg.closeKey(h);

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
    EXPECT_EQ(reg.openKey(0x80000003u, "Software", 0, 1, &h), RegError::InvalidHandle);
    EXPECT_EQ(reg.closeKey(12345), RegError::InvalidHandle);

    // Opening never creates: the file is untouched after all of the above.
    EXPECT_EQ(readAll(fp.prefix.userReg()), fixture(kUserFixture));

    // A handle opened for reading cannot write, and the other way round.
    ASSERT_EQ(reg.openKey(Hive::CurrentUser, "Software\\RegOracleTest\\Info", 0, RegAccess::QueryValue, &h), 0);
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
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\Vals", "CASENAME", 1, "upper"), 0);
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
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> removed = before.mid(head, before.size() - head - tail);
    const QList<QByteArray> added = after.mid(head, after.size() - head - tail);
    ASSERT_EQ(removed, (QList<QByteArray>{"[Software\\\\RegOracleTest\\\\Info] 1797111391", "#time=1dd8a80da2779ea", "@=\"abc\""}));
    ASSERT_EQ(added.size(), 4) << added.join('\n').toStdString();
    const auto keyLine = QRegularExpression(QStringLiteral(R"(^\[Software\\\\RegOracleTest\\\\Info\] (\d+)$)")).match(QString::fromLatin1(added[0]));
    const auto timeLine = QRegularExpression(QStringLiteral("^#time=([0-9a-f]+)$")).match(QString::fromLatin1(added[1]));
    ASSERT_TRUE(keyLine.hasMatch() && timeLine.hasMatch());
    const qint64 secs = keyLine.captured(1).toLongLong();
    const quint64 ft = timeLine.captured(1).toULongLong(nullptr, 16);
    EXPECT_GE(secs, t0);
    EXPECT_LE(secs, std::time(nullptr));
    EXPECT_EQ(qint64((ft - winereg::kUnixEpochAsFiletime) / 10000000u), secs);
    EXPECT_EQ(after[head + 2], "@=\"abc\"");
    EXPECT_EQ(after[head + 3], "\"New\"=hex(1):78,00");

    // A later change elsewhere leaves this key's lines (and time) as the first save wrote them.
    const qsizetype at = saved.indexOf("[Software\\\\RegOracleTest\\\\Info]");
    const QByteArray infoBlock = saved.mid(at, saved.indexOf("\n\n", at) - at);
    ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, "Software\\RegOracleTest\\NoDefault", "Other", 3, "y"), 0);
    const QByteArray later = readAll(fp.prefix.userReg());
    EXPECT_TRUE(later.contains(infoBlock + "\n\n"));
    EXPECT_EQ(later.size(), saved.size() + qsizetype(std::strlen("\"Other\"=hex:79\n")));
}

TEST(PrefixRegistry, AWriteOfTheSameDataLeavesTheFileAlone)
{
    FixturePrefix fp;
    const ino_t inode = inodeOf(fp.prefix.userReg());
    PrefixRegistry reg(fp.prefix.userReg(), fp.prefix.systemReg());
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
    const std::vector<Case> cases = {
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
        EXPECT_EQ(reg.openKey(Hive::CurrentUser, "Software", 0, RegAccess::SetValue, &h), RegError::FileNotFound) << c.text;
        EXPECT_EQ(reg.openKey(Hive::CurrentUser, "", 0, RegAccess::SetValue, &h), RegError::FileNotFound);
        EXPECT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\New")), RegError::BadDb);
        EXPECT_EQ(reg.setValueData(Hive::CurrentUser, QStringLiteral("Software"), QStringLiteral("a"), 4, QByteArray("\1\0\0\0", 4)), RegError::BadDb);
        ASSERT_EQ(seen.size(), 1) << seen.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(seen[0].startsWith(prefix.userReg() + c.where)) << seen[0].toStdString();
        EXPECT_EQ(reg.problems(), seen);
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
    EXPECT_NE(reg.openKey(Hive::LocalMachine, "Software", 0, 1, &h), 0);
    EXPECT_NE(reg.openKey(Hive::LocalMachine, "Software", 0, 1, &h), 0);
    QStringList seen;
    reg.setProblemHandler([&](const QString& m) { seen << m; });
    EXPECT_EQ(seen, QStringList{prefix.systemReg() + QStringLiteral(":1: not a Wine registry file (the first line is not \"WINE REGISTRY Version 2\")")});
    // Mended on disk: it reads again.
    writeAll(prefix.systemReg(), "WINE REGISTRY Version 2\n\n[Software] 1\n");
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
        RegistryBatch outer(reg);
        {
            RegistryBatch inner(reg);
            ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "One", 1, "1"), 0);
        }
        ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Two", 1, "2"), 0);
        EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, key, "One"), "1");
        EXPECT_EQ(readAll(fp.prefix.userReg()), original);

        // Someone who ignores our lock (Wine itself) writes meanwhile.
        QByteArray theirs = original;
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
    EXPECT_FALSE(QFile::exists(fp.prefix.userReg() + QStringLiteral(".quillbrook-tmp")));

    // An abandoned batch saves nothing.
    const QByteArray saved = readAll(fp.prefix.userReg());
    {
        RegistryBatch batch(reg);
        ASSERT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Four", 1, "4"), 0);
        reg.abandonBatch(RegError::NoTranslation, "why");
        EXPECT_EQ(reg.batchOutcome().status, RegError::NoTranslation);
        // Later writes of the abandoned batch are refused too.
        EXPECT_EQ(setAnsi(reg, Hive::CurrentUser, key, "Five", 1, "5"), RegError::NoTranslation);
    }
    EXPECT_EQ(reg.batchOutcome().status, RegError::NoTranslation);
    EXPECT_EQ(reg.batchOutcome().reason, "why");
    EXPECT_EQ(readAll(fp.prefix.userReg()), saved);
    EXPECT_EQ(queryAnsi(reg, Hive::CurrentUser, key, "Four"), std::nullopt);
}

TEST(PrefixRegistry, AMissingFileIsAnEmptyHive)
{
    TempPrefix tp;
    Prefix prefix(tp.root());
    QFile::remove(prefix.userReg());
    PrefixRegistry reg(prefix.userReg(), prefix.systemReg());
    RegHandle h = 0;
    EXPECT_EQ(reg.openKey(Hive::CurrentUser, "Software", 0, 1, &h), RegError::FileNotFound);
    EXPECT_TRUE(reg.problems().isEmpty());
    EXPECT_FALSE(QFile::exists(prefix.userReg()));
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, QStringLiteral("Software\\A")), 0);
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
    ASSERT_EQ(reg.createKey(cu, QStringLiteral("b\\Sub")), 0); // B keeps its spelling, and is no longer written
    ASSERT_EQ(reg.setValueData(cu, QStringLiteral("a"), QStringLiteral("v"), 4, QByteArray("\1\0\0\0", 4)), 0);
    const auto keyLines = [&] {
        QStringList out;
        for (const QByteArray& line : readAll(prefix.userReg()).split('\n'))
            if (line.startsWith('['))
                out << QString::fromLatin1(line.left(line.indexOf(']') + 1));
        return out;
    };
    EXPECT_EQ(keyLines(), (QStringList{"[A]", "[A\\\\X]", "[A b]", "[B\\\\Sub]"}));
    EXPECT_EQ(reg.subKeys(cu, QString()), (QStringList{"A", "A b", "B"}));
    EXPECT_EQ(reg.keyPath(cu, QStringLiteral("b\\SUB")), QStringLiteral("B\\Sub"));

    ASSERT_EQ(reg.deleteKey(cu, QStringLiteral("b\\sub")), 0); // B now has nothing: written as an empty key
    ASSERT_EQ(reg.deleteKey(cu, QStringLiteral("A")), 0);
    EXPECT_EQ(keyLines(), (QStringList{"[A b]", "[B]"}));
    EXPECT_EQ(reg.deleteKey(cu, QStringLiteral("A")), RegError::FileNotFound);
    EXPECT_EQ(reg.deleteValue(cu, QStringLiteral("B"), QStringLiteral("nope")), RegError::FileNotFound);

    // The file reads back as written.
    WineHive hive;
    EXPECT_FALSE(hive.load(readAll(prefix.userReg()).toStdString()));
    EXPECT_EQ(hive.serialize(), readAll(prefix.userReg()).toStdString());
}
