// quillbrook-reg, run as a program on a temporary prefix.
#include "platform/filesystem/Prefix.h"
#include "tests/oesettings/WineServerFake.h"
#include "tests/support/FakeWine.h"
#include "tests/support/TempPrefix.h"
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Exit code and UTF-8 decoded standard output and error of one run of the tool.
struct Result {
    int status = -1;
    QString out, err;
};

// Each test gets a fresh temporary prefix, a qb::Prefix over its root for the registry file paths,
// and its own TMPDIR. The tool runs as a separate process each time, so every check reads the
// files it left.
class RegTool : public ::testing::Test {
protected:
    // Runs the tool at QB_REG_TOOL on this test's prefix. The input is written and standard input
    // is then closed, so a confirmation prompt reads either the given answer or end of file; the
    // cases below show that empty input is taken as a refusal.
    Result run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLBROOK_PREFIX"), tp.root());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        // PATH is replaced only when a test set path, which puts a fake wine ahead of the real
        // one.
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QB_REG_TOOL), args);
        p.write(input);
        p.closeWriteChannel();
        // A run that does not end within 20 s fails the test but still returns the code and output
        // it has.
        EXPECT_TRUE(p.waitForFinished(20000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // A missing file reads as empty, so comparisons against an earlier read still work.
    QByteArray file(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray userReg() const { return file(prefix.userReg()); }
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        // Written in the temporary base folder, beside the prefix rather than inside drive_c.
        const QString path = tp.base() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }
    QByteArray utf16(const QString& s) const
    {
        // A UTF-16LE file image: the FF FE byte-order mark, then the string's code units as they
        // lie in memory, two bytes each.
        return QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    }

    TempPrefix tp;
    qb::Prefix prefix{tp.root()};
    QTemporaryDir tmp; // $TMPDIR of the tool, where a wineserver of the prefix would be
    QString path;      // $PATH of the tool, when not the test's own
};

} // namespace

TEST_F(RegTool, AddWritesEachTypeInWinesFormAndQueryShowsIt)
{
    // Each case adds one value under HKCU\Software\Tool and checks its line in user.reg; a single
    // query afterwards checks how every value is shown.
    struct Case {
        QStringList args;
        QByteArray line;   // in user.reg
        QString shown;     // type and data in the query output
    };
    // Type names match in any case (reg_multi_sz). A REG_MULTI_SZ gains a final \0 in the file, 42
    // becomes dword:0000002a, the QWORD's bytes are stored lowest first, and binary data is lower
    // case in the file but upper case when queried.
    const std::vector<Case> cases = {
        {{"/v", "Sz", "/d", QString::fromUtf8("caf\u00e9 \"x\" \\")}, R"("Sz"="caf\xe9 \"x\" \\")", QString::fromUtf8("REG_SZ    caf\u00e9 \"x\" \\")},
        {{"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%"}, R"("Exp"=str(2):"%TEMP%")", "REG_EXPAND_SZ    %TEMP%"},
        {{"/v", "Multi", "/t", "reg_multi_sz", "/d", "one\\0two"}, R"("Multi"=str(7):"one\0two\0")", "REG_MULTI_SZ    one\\0two"},
        {{"/v", "Dec", "/t", "REG_DWORD", "/d", "42"}, R"("Dec"=dword:0000002a)", "REG_DWORD    0x2a"},
        {{"/v", "Hex", "/t", "REG_DWORD", "/d", "0xCAFEBABE"}, R"("Hex"=dword:cafebabe)", "REG_DWORD    0xcafebabe"},
        {{"/v", "Q", "/t", "REG_QWORD", "/d", "0x1122334455667788"}, R"("Q"=hex(b):88,77,66,55,44,33,22,11)", "REG_QWORD    0x1122334455667788"},
        {{"/v", "Bin", "/t", "REG_BINARY", "/d", "00ff7F"}, R"("Bin"=hex:00,ff,7f)", "REG_BINARY    00FF7F"},
        {{"/v", "None", "/t", "REG_NONE", "/d", ""}, R"("None"=hex(0):)", "REG_NONE    "},
        {{"/ve", "/d", "dflt"}, R"(@="dflt")", "REG_SZ    dflt"},
    };
    for (const Case& c : cases) {
        const Result r = run(QStringList{"add", "HKCU\\Software\\Tool"} + c.args);
        ASSERT_EQ(r.status, 0) << c.args.join(' ').toStdString() << r.err.toStdString();
        // The surrounding newlines make this match a whole line, not the start or end of a longer
        // one.
        EXPECT_TRUE(userReg().contains("\n" + c.line + "\n")) << c.line.toStdString() << "\n" << userReg().toStdString();
    }
    // The long root name and the lower-case path still find the key, and the output shows the key
    // as it was stored.
    const Result q = run({"query", "HKEY_CURRENT_USER\\software\\tool"});
    ASSERT_EQ(q.status, 0);
    EXPECT_TRUE(q.out.startsWith(QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tool\n")));
    for (const Case& c : cases)
        EXPECT_TRUE(q.out.contains(QStringLiteral("    ") + c.shown + QLatin1Char('\n'))) << c.shown.toStdString() << "\n" << q.out.toStdString();
    const Result one = run({"query", "HKCU\\Software\\Tool", "/v", "hex"});
    // Asking for hex finds Hex. The exact form is a blank line, the key, the value indented four
    // spaces, and a closing blank line.
    EXPECT_EQ(one.out, QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tool\n    Hex    REG_DWORD    0xcafebabe\n\n"));
    EXPECT_TRUE(run({"query", "HKCU\\Software\\Tool", "/ve"}).out.contains(QStringLiteral("(Default)    REG_SZ    dflt")));
}

// A failing command says why, exits with 1, and leaves the registry as it was.
TEST_F(RegTool, FailuresChangeNothing)
{
    // Seeds a value that every case below must leave untouched.
    ASSERT_EQ(run({"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "old"}).status, 0);
    const QString badReg = writeFile(QStringLiteral("bad.reg"), utf16(QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n\"A\"=\"1\"\r\n"
        "[HKEY_CURRENT_USER\\Software\\Keep]\r\n\"V\"=\"new\"\r\n\"B\"=dword:xyz\r\n")));
    const QString otherRoot = writeFile(QStringLiteral("root.reg"), "REGEDIT4\n[HKEY_CLASSES_ROOT\\x]\n\"a\"=\"b\"\n");
    const QString cutReg = writeFile(QStringLiteral("cut.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"H\"=hex:01,02,\\\n  03,\n");
    // Here the continuation backslash is on the last line of the file.
    const QString runOnReg = writeFile(QStringLiteral("runon.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"H\"=hex:01,02,\\\n");
    QByteArray deep = "REGEDIT4\n[HKEY_CURRENT_USER";
    // Writes 513 subkeys below the root, past the 512-level limit.
    for (int i = 0; i < 513; ++i)
        deep += "\\K";
    const QString deepReg = writeFile(QStringLiteral("deep.reg"), deep + "]\n\"a\"=\"b\"\n");
    const QString nihon = QString::fromUtf8("\u65e5\u672c");
    // The UTF-16 file can hold these characters, so the refusal comes from storing them, not from
    // reading them.
    const QString wideReg = writeFile(QStringLiteral("wide.reg"), utf16(QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n\"A\"=\"%1.htm\"\r\n").arg(nihon)));
    struct Case {
        QStringList args;
        QByteArray input;
        QString message;
    };
    // Among the cases: an empty path component does not match Keep; an add over an existing value
    // without /f is cancelled by n or by end of input; 4294967296 is one past the largest DWORD;
    // abc is an odd count of hex digits; HKCU itself cannot be deleted.
    const std::vector<Case> cases = {
        {{"query", "HKCU\\Software\\Nope"}, {}, "the key HKCU\\Software\\Nope does not exist"},
        {{"query", "HKCU\\Software\\Keep", "/v", "Nope"}, {}, "the value Nope does not exist"},
        {{"query", "HKCR\\x"}, {}, "invalid key name HKCR\\x"},
        {{"query", "HKCU\\Software\\\\Keep"}, {}, "does not exist"},
        {{"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "new"}, "n\n", "cancelled"},
        {{"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "new"}, {}, "cancelled"},
        {{"add", "HKCU\\Software\\Keep", "/v", "D", "/t", "REG_DWORD", "/d", "4294967296"}, {}, "invalid number"},
        {{"add", "HKCU\\Software\\Keep", "/v", "D", "/t", "REG_WORD"}, {}, "unknown type REG_WORD"},
        {{"add", "HKCU\\Software\\Keep", "/v", "B", "/t", "REG_BINARY", "/d", "abc"}, {}, "invalid hex data"},
        {{"add", "HKCU\\Software\\Keep", "/v", "B", "/ve"}, {}, "only one of"},
        {{"delete", "HKCU\\Software\\Keep", "/v", "Nope", "/f"}, {}, "the value Nope does not exist"},
        {{"delete", "HKCU\\Software\\Keep"}, "no\n", "cancelled"},
        {{"delete", "HKCU"}, {}, "cannot be deleted"},
        {{"import", badReg}, {}, "bad.reg: line 7: bad dword"},
        {{"import", otherRoot}, {}, "line 2: key outside"},
        {{"import", tp.base() + "/missing.reg"}, {}, "cannot read"},
        {{"export", "HKCU\\Software\\Nope", tp.base() + "/out.reg"}, {}, "does not exist"},
        {{"frobnicate"}, {}, "unknown command"},
        // The prefix's code page (1252 here) cannot hold these.
        {{"add", "HKCU\\Software\\Keep", "/v", "J", "/d", nihon + ".htm"}, {}, QString::fromUtf8("cannot store: \u65e5 (U+65E5), \u672c (U+672C)")},
        {{"add", "HKCU\\Software\\" + nihon}, {}, QString::fromUtf8("(1252) cannot store: \u65e5 (U+65E5)")},
        {{"import", wideReg}, {}, QString::fromUtf8("\"\u65e5\u672c.htm\" holds characters")},
        // Cut short or beyond Windows' limits: refused as the loader refuses them.
        {{"import", cutReg}, {}, "cut.reg: line 4: hex list cut short"},
        {{"import", runOnReg}, {}, "runon.reg: line 4: hex list continues past the end of the file"},
        {{"import", deepReg}, {}, "deep.reg: line 2: key path deeper than 512 levels"},
    };
    // Taken once after seeding, so any case that wrote part of its change shows up as a
    // difference.
    const QByteArray before = userReg();
    for (const Case& c : cases) {
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("ERROR: ")) && r.err.contains(c.message))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(userReg(), before) << c.args.join(' ').toStdString();
    }
    // No failed export may leave a file behind.
    EXPECT_FALSE(QFile::exists(tp.base() + "/out.reg"));
}

TEST_F(RegTool, ExportThenImportGivesTheSameKeys)
{
    ASSERT_EQ(run({"add", "HKCU\\Software\\T\\A", "/v", "S", "/d", QString::fromUtf8("\u20ac uro")}).status, 0);
    ASSERT_EQ(run({"add", "HKCU\\Software\\T\\A", "/v", "M", "/t", "REG_MULTI_SZ", "/d", "x\\0y"}).status, 0);
    // 200 hex digits make a 100-byte value.
    ASSERT_EQ(run({"add", "HKCU\\Software\\T\\B\\C", "/v", "Long", "/t", "REG_BINARY", "/d", QString(200, QLatin1Char('a'))}).status, 0);
    // A quote in the name and a backslash in the data; their escaped forms in the export are
    // checked below.
    ASSERT_EQ(run({"add", "HKCU\\Software\\T\\B\\C", "/v", "Quote\"d", "/d", "a\\b"}).status, 0);
    // Recorded before the export so that the re-imported tree can be compared whole.
    const QString before = run({"query", "HKCU\\Software\\T", "/s"}).out;
    const QString out = tp.base() + "/t.reg";
    ASSERT_EQ(run({"export", "HKCU\\Software\\T", out}).status, 0);
    const QByteArray exported = file(out);
    ASSERT_TRUE(exported.startsWith(utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n"))));
    // mid(2) drops the byte-order mark from the needle, since this line lies inside the file.
    EXPECT_TRUE(exported.contains(utf16(QStringLiteral("\"Quote\\\"d\"=\"a\\\\b\"\r\n")).mid(2)));
    // The file now exists, and answering n to the overwrite prompt fails with 1.
    EXPECT_EQ(run({"export", "HKCU\\Software\\T", out}, "n\n").status, 1); // no overwrite without consent

    // Without /f the delete asks, and y confirms it.
    ASSERT_EQ(run({"delete", "HKCU\\Software\\T"}, "y\n").status, 0);
    EXPECT_EQ(run({"query", "HKCU\\Software\\T"}).status, 1);
    ASSERT_EQ(run({"import", out}).status, 0);
    EXPECT_EQ(run({"query", "HKCU\\Software\\T", "/s"}).out, before);
}

TEST_F(RegTool, ImportsAnsiRegedit4AndDeletions)
{
    // HKLM values go to system.reg. The import is to remove Old as a key and Stat's Gone as a
    // single value.
    ASSERT_EQ(run({"add", "HKLM\\Software\\Old", "/v", "x", "/d", "1"}).status, 0);
    ASSERT_EQ(run({"add", "HKLM\\Software\\Stat", "/v", "Gone", "/d", "1"}).status, 0);
    // An ANSI REGEDIT4 file with a comment, a [-key] line that deletes a key, a "Gone"=- line that
    // deletes a value, a hex(2) list continued on the next line, and @ for the default value. Its
    // bytes \xe9 and \x80, read as code page 1252, are é and €, as the expected query shows.
    const QString reg = writeFile(QStringLiteral("a.reg"),
        "REGEDIT4\r\n\r\n; comment\r\n[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Stat]\r\n\"Folder\"=\"C:\\\\Stat\\\\Caf\xe9 \x80\"\r\n\"Gone\"=-\r\n"
        "\"Exp\"=hex(2):25,41,25,\\\r\n  00\r\n@=dword:00000010\r\n");
    const Result r = run({"import", reg});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(run({"query", "HKLM\\Software\\Old"}).status, 1);
    const QString q = run({"query", "HKLM\\Software\\Stat"}).out;
    EXPECT_EQ(q, QString::fromUtf8("\nHKEY_LOCAL_MACHINE\\Software\\Stat\n    (Default)    REG_DWORD    0x10\n"
                                   "    Exp    REG_EXPAND_SZ    %A%\n    Folder    REG_SZ    C:\\Stat\\Caf\u00e9 \u20ac\n\n"));
    // In the file, characters beyond ASCII are written as \x escapes of their code: é as \xe9 and
    // € as \x20ac.
    EXPECT_TRUE(file(prefix.systemReg()).contains("\n\"Folder\"=\"C:\\\\Stat\\\\Caf\\xe9 \\x20ac\"\n"));
}

// A tree as deep as Windows allows is printed and exported whole, without recursion.
// A registry file that cannot be read: its reason, then one error that names it, and no
// word of a missing key or value, which would send the user looking in the wrong place.
TEST_F(RegTool, AFileThatCannotBeReadIsTheOnlyReason)
{
    ASSERT_EQ(run({"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "old"}).status, 0);
    const QByteArray whole = userReg();
    QFile cut(prefix.userReg());
    // Keeps only the first 8 characters of the Keep key's header, so user.reg ends mid-line.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate) && cut.write(whole.left(whole.indexOf("[Software\\\\Keep]") + 8)) > 0);
    cut.close();
    const QByteArray before = userReg();
    const QStringList cases[] = {
        {"query", "HKCU\\Software\\Keep"},
        {"query", "HKCU\\Software\\Keep", "/v", "V"},
        {"query", "HKCU\\Software", "/s"},
        {"export", "HKCU\\Software\\Keep", tp.base() + "/out.reg"},
    };
    for (const QStringList& args : cases) {
        const Result r = run(args);
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(r.status, 1) << what;
        // The reason comes first, prefixed by the path of the registry file.
        EXPECT_TRUE(r.err.startsWith(prefix.userReg() + ":")) << what << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count("quillbrook-reg: ERROR: "), 1) << what << ": " << r.err.toStdString();
        // The single error names the key as it was given on the command line.
        EXPECT_TRUE(r.err.contains(args[1] + ": the registry file cannot be read")) << what << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("does not exist")) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << what << ": " << r.out.toStdString();
    }
    EXPECT_EQ(userReg(), before);
    EXPECT_FALSE(QFile::exists(tp.base() + "/out.reg"));
}

TEST_F(RegTool, TheDeepestTreeIsQueriedAndExported)
{
    QString key = QStringLiteral("HKCU\\Software");
    // Starting at 2 counts HKCU and Software, so 510 more K's give a key 512 levels deep.
    for (int i = 2; i < 512; ++i)
        key += QStringLiteral("\\K");
    ASSERT_EQ(run({"add", key, "/v", "Leaf", "/d", "x"}).status, 0);
    const Result q = run({"query", "HKCU\\Software", "/s"});
    ASSERT_EQ(q.status, 0) << q.err.toStdString();
    // One header per key from Software down: 1 + 510 = 511.
    EXPECT_EQ(q.out.count(QStringLiteral("HKEY_CURRENT_USER\\Software")), 511);
    EXPECT_TRUE(q.out.contains(QStringLiteral("    Leaf    REG_SZ    x\n")));
    // Two more levels make 514, which is refused.
    const Result tooDeep = run({"add", key + QStringLiteral("\\K\\K"), "/f"});
    EXPECT_EQ(tooDeep.status, 1);
    EXPECT_TRUE(tooDeep.err.contains(QStringLiteral("key path deeper than 512 levels"))) << tooDeep.err.toStdString();
    // Exporting, deleting and importing the whole tree must give the same query output.
    ASSERT_EQ(run({"export", "HKCU\\Software", tp.base() + "/deep.reg"}).status, 0);
    ASSERT_EQ(run({"delete", "HKCU\\Software", "/f"}).status, 0);
    ASSERT_EQ(run({"import", tp.base() + "/deep.reg"}).status, 0);
    EXPECT_EQ(run({"query", "HKCU\\Software", "/s"}).out, q.out);
}

// While Wine serves the prefix the work goes through Wine; when Wine cannot be reached
// (here a wine that cannot start) every verb is refused with the reason, naming the prefix
// and the way out, and the file keeps its bytes.
TEST_F(RegTool, EveryVerbIsRefusedWithTheReasonWhenTheRunningWineIsOutOfReach)
{
    ASSERT_EQ(run({"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "old"}).status, 0);
    const QString reg = writeFile(QStringLiteral("x.reg"), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"b\"\n");
    // Given tmp.path(), the folder that run passes as TMPDIR, so the tool finds this fake server
    // for the prefix.
    FakeWineServer server(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
    server.hold(true);
    // A wine that only prints an error and exits 1, put first on PATH.
    QDir().mkpath(tmp.path() + "/bin");
    const QString wine = tmp.path() + "/bin/wine";
    QFile script(wine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'wine: cannot start here' >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    path = tmp.path() + "/bin:" + qEnvironmentVariable("PATH");
    const QByteArray before = userReg();
    const QList<QStringList> verbs = {
        {"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "new", "/f"},
        {"delete", "HKCU\\Software\\Keep", "/f"},
        {"import", reg},
        {"query", "HKCU\\Software\\Keep", "/v", "V"},
        {"export", "HKCU\\Software", tp.base() + "/out.reg"},
    };
    for (const QStringList& args : verbs) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        // Each refusal names the prefix, the reason the helper could not start, and wineserver -k
        // as the way out.
        EXPECT_TRUE(r.err.contains(QStringLiteral("Wine is running on the prefix ") + tp.root())) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("the helper ended at start"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("wineserver -k"))) << r.err.toStdString();
        EXPECT_EQ(userReg(), before) << args.join(' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(tp.base() + "/out.reg"));

    // Once the server no longer holds the prefix, the same add succeeds.
    server.hold(false);
    EXPECT_EQ(run({"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "new", "/f"}).status, 0);
}

// Wine serves a 32-bit prefix on a machine whose kernel cannot run 32-bit programs (Debian's
// Wine with wine32, whose loader such a kernel refuses): the tool names that reason rather
// than a failed start, and writes nothing.
TEST_F(RegTool, A32BitPrefixThatWineCannotRunHereIsRefusedWithTheReason)
{
    QByteArray reg = userReg();
    // A fresh prefix is marked win64; rewriting the mark turns it into a 32-bit prefix.
    ASSERT_TRUE(reg.contains("\n#arch=win64"));
    reg.replace("\n#arch=win64", "\n#arch=win32");
    QFile f(prefix.userReg());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(reg) == reg.size());
    f.close();
    FakeWineServer server(tp.root(), FakeWineServer::Layout::Debian, tmp.path());
    server.hold(true);
    const FakeWine fake(tmp.path() + "/wine");
    // The launcher's test -x passes on the refused program, so it execs the 32-bit loader, and
    // that exec fails.
    fake.refuse32();
    // The 64-bit loader exists but only exits 1.
    writeScript(fake.loader64(), "exit 1");
    path = fake.bin() + ":" + qEnvironmentVariable("PATH");
    const Result r = run({"add", "HKCU\\Software\\Keep", "/v", "V", "/d", "new", "/f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the kernel of this machine cannot run 32-bit programs"))) << r.err.toStdString();
    // Exec format error is the system message for ENOEXEC.
    EXPECT_TRUE(r.err.contains(fake.loader32() + QStringLiteral(": Exec format error"))) << r.err.toStdString();
    EXPECT_EQ(userReg(), reg);
}
