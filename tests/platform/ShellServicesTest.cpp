// Starting programs named by Windows command lines: taken apart as Windows does, found
// through the prefix's drives, run natively or through wine.
#include "platform/filesystem/FileSystem.h"
#include "platform/shell/ShellServices.h"
#include "tests/support/FakeWine.h"
#include "tests/support/TempPrefix.h"
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;

TEST(CommandLine, TakenApartAsWindowsDoes)
{
    const QStringList files = {QStringLiteral("C:\\Program Files\\Sys Info\\msinfo32.exe"),
                               QStringLiteral("C:\\Tools\\run.exe")};
    // The lookup ignores case, as Windows paths do, and it is CommandLine::parse's only view of
    // which files exist: an unquoted line takes as program a space-ended prefix this lookup knows,
    // with or without ".exe" added, and falls back to the first word when none is known.
    auto isFile = [&](const QString& p) { return files.contains(p, Qt::CaseInsensitive); };
    const struct {
        const char* line;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"C:\\Program Files\\Sys Info\\msinfo32.exe /nfo a.nfo", "C:\\Program Files\\Sys Info\\msinfo32.exe",
         {"/nfo", "a.nfo"}},
        {"\"C:\\Program Files\\Sys Info\\msinfo32.exe\" \"two words\"", "C:\\Program Files\\Sys Info\\msinfo32.exe",
         {"two words"}},
        {"C:\\Tools\\run /x", "C:\\Tools\\run", {"/x"}}, // found with ".exe" added
        {"C:\\Missing Folder\\x.exe", "C:\\Missing", {"Folder\\x.exe"}},
        {"  C:\\Tools\\run.exe  ", "C:\\Tools\\run.exe", {}},
        {"\"C:\\Unclosed quote", "C:\\Unclosed quote", {}},
    };
    for (const auto& c : cases) {
        // Each case checks the program and its arguments. Quotes keep "two words" as one argument,
        // spaces around the line are dropped, and an unclosed quote runs to the end of the line.
        const CommandLine cmd = CommandLine::parse(QString::fromLatin1(c.line), isFile);
        EXPECT_EQ(cmd.program, QString::fromLatin1(c.program)) << c.line;
        EXPECT_EQ(cmd.arguments, c.arguments) << c.line;
    }
}

// Each test gets its own temporary prefix. A started program is only seen through the marker file
// it writes into the prefix base.
class ProgramStart : public ::testing::Test {
protected:
    qbtest::TempPrefix prefix;
    // Members are initialised in declaration order, so prefix must stay above marker; swapping
    // them would call base() on a prefix not yet built.
    QString marker = prefix.base() + QStringLiteral("/marker");

    // A shell script at C:\relative that writes its arguments (and WINEPREFIX) to the marker.
    QString script(const QString& relative, bool executable = true)
    {
        // The script writes WINEPREFIX, then its arguments, then its working folder, separated by
        // bars. An empty first field shows that WINEPREFIX was empty or unset for the program.
        const QString path = prefix.writeFile(
            relative, QStringLiteral("#!/bin/sh\necho \"$WINEPREFIX|$*|$(pwd)\" > '%1'\n").arg(marker).toUtf8());
        // Without the owner's execute bit the file is plain data, which WhatCannotStartSaysSo
        // needs for notes.txt.
        if (executable)
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    // The translator maps Windows paths through the prefix's drives. The shared_ptr keeps the
    // PrefixFileSystem alive inside the lambda after shell returns. The default wine path does not
    // exist, so no Windows program can start through it.
    QtShellServices shell(const QString& wine = QStringLiteral("/nonexistent/wine"))
    {
        return QtShellServices([fs = std::make_shared<PrefixFileSystem>(DriveMap::fromPrefix(prefix.root()))](
                                   const QString& p) { return fs->toHost(p); },
                               prefix.root(), wine);
    }
    // Polls up to 100 times at 50 ms, about five seconds, for the marker, then waits 50 ms more so
    // the script's echo can finish. An empty string means no marker appeared.
    QString waitForMarker()
    {
        QFile f(marker);
        for (int i = 0; i < 100 && !f.exists(); ++i)
            QTest::qWait(50);
        QTest::qWait(50);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
};

TEST_F(ProgramStart, ANativeProgramRunsFromItsFolderWithItsArguments)
{
    script(QStringLiteral("Sys Info/info.sh"));
    // The line differs in case from the file written, so the lookup must match case-insensitively.
    // The working folder expected is the folder as it is on disk.
    EXPECT_TRUE(shell().startProgram(QStringLiteral("c:\\sys info\\INFO.SH /report now")));
    EXPECT_EQ(waitForMarker(), QStringLiteral("|/report now|") + prefix.driveC() + QStringLiteral("/Sys Info"));
}

TEST_F(ProgramStart, AWindowsProgramRunsThroughWineInThePrefix)
{
    prefix.writeFile(QStringLiteral("Tools/msinfo32.exe"), QByteArray("MZ\x90\0", 4));
    const QString wine = script(QStringLiteral("fakewine/wine"));
    // Wine sees WINEPREFIX set to the prefix root, the Windows path without its quotes plus the
    // arguments, and the program's host folder as its working folder.
    EXPECT_TRUE(shell(wine).startProgram(QStringLiteral("\"C:\\Tools\\msinfo32.exe\" /x")));
    EXPECT_EQ(waitForMarker(),
              prefix.root() + QStringLiteral("|C:\\Tools\\msinfo32.exe /x|") + prefix.driveC() + QStringLiteral("/Tools"));
    // Without wine it cannot start.
    EXPECT_FALSE(shell().startProgram(QStringLiteral("C:\\Tools\\msinfo32.exe")));
}

// Debian's Wine where the kernel refuses its 32-bit loader: a 64-bit prefix runs the program
// through the 64-bit loader; a 32-bit prefix cannot run it, and nothing is started.
TEST_F(ProgramStart, AWindowsProgramRunsWhereWinesScriptWouldFail)
{
    prefix.writeFile(QStringLiteral("Tools/msinfo32.exe"), QByteArray("MZ\x90\0", 4));
    const qbtest::FakeWine fake(prefix.base() + QStringLiteral("/wine"));
    fake.refuse32();
    // The 64-bit loader is replaced by a script recording WINELOADER and its arguments, so the
    // marker shows that the loader itself was called with the Windows command line.
    qbtest::writeScript(fake.loader64(), "echo \"$WINELOADER|$*\" > '" + marker.toLocal8Bit() + "'");
    EXPECT_TRUE(shell(fake.wine()).startProgram(QStringLiteral("C:\\Tools\\msinfo32.exe /x")));
    EXPECT_EQ(waitForMarker(), fake.loader64() + QStringLiteral("|C:\\Tools\\msinfo32.exe /x"));

    QFile::remove(marker);
    QFile reg(prefix.root() + QStringLiteral("/user.reg"));
    // A user.reg whose header says win32 makes this a 32-bit prefix.
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly) && reg.write("WINE REGISTRY Version 2\n\n#arch=win32\n") > 0);
    reg.close();
    EXPECT_FALSE(shell(fake.wine()).startProgram(QStringLiteral("C:\\Tools\\msinfo32.exe /x")));
    // Gives a wrongly started loader 200 ms to write the marker before its absence is checked.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ProgramStart, WhatCannotStartSaysSo)
{
    script(QStringLiteral("Tools/notes.txt"), false);
    QDir().mkpath(prefix.driveC() + QStringLiteral("/Tools/folder.exe"));
    // A missing file, a file without the execute bit, a folder named like a program, a path on
    // drive Q:, an empty line and a blank one; none may start.
    for (const char* line : {"C:\\Tools\\missing.exe", "C:\\Tools\\notes.txt", "C:\\Tools\\folder.exe", "Q:\\x.exe", "",
                             "   "})
        EXPECT_FALSE(shell().startProgram(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(QFile::exists(marker));
}
