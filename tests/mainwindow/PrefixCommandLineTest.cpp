// The prefix from the command line and the environment, as the programs see it:
// quillbrook --list-prefixes, a named folder that is no prefix, and quillbrook-reg taking
// the same prefix as Quillbrook (the pick of several included).
#include "tests/support/FakeWine.h"
#include "tests/support/TempPrefix.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The program's exit code, with its standard output and error decoded with the local 8-bit
// encoding; status stays -1 only if no value is ever assigned.
struct Result {
    int status = -1;
    QString out, err;
};

// Each test gets a fresh temporary folder that stands in for HOME, the config folder and the data
// folder, so only the prefixes a test creates can be found.
class PrefixCommandLine : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString config() const { return dir.path() + QStringLiteral("/config"); }

    // Runs a built program from QB_BINARY_DIR with a controlled environment, so the user's own
    // settings and prefixes cannot influence the outcome.
    Result run(const QString& program, const QStringList& args, const QMap<QString, QString>& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both prefix variables are removed so that an inherited value cannot name the prefix; a
        // case that needs one passes it through extra.
        env.remove(QStringLiteral("QUILLBROOK_PREFIX"));
        env.remove(QStringLiteral("WINEPREFIX"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        // The extra entries are inserted last, so they override anything set above, including
        // PATH.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QB_BINARY_DIR") + program, args);
        // Closing stdin means a program that reads input gets end-of-file instead of waiting until
        // the time limit.
        p.closeWriteChannel();
        // After 60 s this check fails, but the test continues with whatever exit code and output
        // were collected.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    Result quillbrook(const QStringList& args, const QMap<QString, QString>& extra = {})
    {
        return run(QStringLiteral("/app/quillbrook"), args, extra);
    }
    Result reg(const QStringList& args, const QMap<QString, QString>& extra = {})
    {
        return run(QStringLiteral("/tools/reg/quillbrook-reg"), args, extra);
    }
    // A copy of the demo prefix (one identity, Outlook Express 6.0) where a manager keeps one.
    QString bottle(const QString& relative)
    {
        // The relative path names the spot under HOME where a prefix manager keeps its prefixes,
        // for example .cxoffice/Mail, which is listed as CrossOver.
        const QString to = home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(qbtest::copyDemoPrefix(to));
        // The path is canonical so it matches the resolved path the program prints. It is empty if
        // the copy failed.
        return QFileInfo(to).canonicalFilePath();
    }
};

} // namespace

TEST_F(PrefixCommandLine, ListPrefixesPrintsWhatWasFoundWithIdentitiesVersionAndCodePage)
{
    const QString a = bottle(QStringLiteral(".local/share/bottles/bottles/Office"));
    const QString b = bottle(QStringLiteral(".cxoffice/Mail"));
    const Result r = quillbrook({QStringLiteral("--list-prefixes")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    for (const QString& root : {a, b})
        EXPECT_TRUE(r.out.contains(root)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("(Bottles)")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("(CrossOver)")));
    // The count is 2 because both copies of the demo prefix hold the same identity.
    EXPECT_EQ(r.out.count(QStringLiteral("Main Identity {3F2A6C1E-8B4D-4E27-9C51-7A0D2B6E4F19}, Outlook Express 6.0, current; code page 1252")), 2)
        << r.out.toStdString();
    // Two prefixes were found and none was chosen, so the listing says the program will ask.
    EXPECT_TRUE(r.out.contains(QStringLiteral("asks which one")));

    // Named on the command line: that one marked as used, the other listed once, unused.
    const Result named = quillbrook({QStringLiteral("--list-prefixes"), QStringLiteral("--prefix"), b});
    EXPECT_EQ(named.status, 0);
    // The prefix named with --prefix comes first, marked with "* " and "(--prefix)".
    EXPECT_TRUE(named.out.startsWith(QStringLiteral("* ") + b + QStringLiteral(" (--prefix)"))) << named.out.toStdString();
    EXPECT_TRUE(named.out.contains(QStringLiteral("  ") + a + QStringLiteral(" (Bottles)"))) << named.out.toStdString();
    // The named prefix appears once, not again among the discovered ones.
    EXPECT_EQ(named.out.count(b), 1) << named.out.toStdString();
}

// A named folder that is no prefix: the reason, exit status 1, nothing written; the same
// for quillbrook-reg, which would otherwise write there.
// A 32-bit prefix on a machine where Wine cannot run one (here Debian's Wine whose 32-bit
// loader the kernel refuses) is listed with the reason; a 64-bit one beside it is not.
TEST_F(PrefixCommandLine, ListPrefixesTellsWhyWineCannotRunA32BitPrefixHere)
{
    const QString b64 = bottle(QStringLiteral(".local/share/bottles/bottles/Office"));
    const QString b32 = bottle(QStringLiteral(".cxoffice/Mail"));
    // The #arch line in user.reg marks the prefix as 64-bit or 32-bit.
    QFile f(b32 + QStringLiteral("/user.reg"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray reg = f.readAll();
    ASSERT_TRUE(reg.contains("\n#arch=win64"));
    reg.replace("\n#arch=win64", "\n#arch=win32");
    // "win64" and "win32" have the same length, so overwriting in place from offset 0 leaves no
    // stale bytes and needs no truncation.
    ASSERT_TRUE(f.seek(0) && f.write(reg) == reg.size());
    f.close();
    const qbtest::FakeWine fake(dir.path() + QStringLiteral("/wine"));
    fake.refuse32();
    qbtest::writeScript(fake.loader64(), "exit 0");
    const Result r = quillbrook({QStringLiteral("--list-prefixes")},
                                {{QStringLiteral("PATH"), fake.bin() + QLatin1Char(':') + qEnvironmentVariable("PATH")}});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString why = QStringLiteral("    Wine cannot start in it on this machine: the prefix is 32-bit, and the kernel of this "
                                       "machine cannot run 32-bit programs, which Wine needs for it (%1: Exec format error)")
                            .arg(fake.loader32());
    EXPECT_EQ(r.out.count(why), 1) << r.out.toStdString();
    // Below the 32-bit prefix and its identities.
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf(QStringLiteral("  ") + b32 + QStringLiteral(" (CrossOver)"));
    ASSERT_GE(at, 0) << r.out.toStdString();
    // The reason line is two lines below the prefix line; the identity line lies between them.
    EXPECT_EQ(lines.value(at + 2), why) << r.out.toStdString();
}

TEST_F(PrefixCommandLine, ANamedFolderThatIsNoPrefixIsRefusedAndNothingIsWritten)
{
    QDir().mkpath(home() + QStringLiteral("/Documents"));
    QFile letter(home() + QStringLiteral("/Documents/letter.txt"));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write("Dear");
    letter.close();
    // A symbolic link to / checks that the root is still recognised after the link is resolved.
    QFile::link(QStringLiteral("/"), home() + QStringLiteral("/root-link"));
    struct Case {
        const char* what;
        QStringList args;
        QMap<QString, QString> env;
        const char* says;
    } cases[] = {
        {"--prefix /", {"--prefix", "/"}, {}, "root of the file system"},
        {"a link to /", {"--prefix", home() + "/root-link"}, {}, "root of the file system"},
        {"QUILLBROOK_PREFIX at a folder of other things", {}, {{"QUILLBROOK_PREFIX", home() + "/Documents"}}, "is not a Wine prefix"},
        {"WINEPREFIX at a file", {}, {{"WINEPREFIX", home() + "/Documents/letter.txt"}}, "is not a folder"},
    };
    for (const Case& c : cases) {
        const Result r = quillbrook(QStringList{"--list-prefixes"} + c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(r.out.contains(QLatin1String(c.says))) << c.what << ": " << r.out.toStdString();
        // Only the cases that use environment variables also run quillbrook-reg, which receives
        // the same environment but no --prefix argument.
        if (c.args.isEmpty()) {
            const Result t = reg({"add", "HKCU\\Software\\X", "/f"}, c.env);
            EXPECT_EQ(t.status, 1) << c.what;
            EXPECT_TRUE(t.err.contains(QLatin1String(c.says))) << c.what << ": " << t.err.toStdString();
        }
    }
    // The folder must still hold only letter.txt, and no registry file may appear at the root.
    EXPECT_EQ(QDir(home() + "/Documents").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"letter.txt"});
    EXPECT_FALSE(QFile::exists("/user.reg"));
    // --prefix with no value is a usage error, exit 2, which is kept apart from the refusals
    // above, which exit 1.
    EXPECT_EQ(quillbrook({"--prefix"}).status, 2);
}

TEST_F(PrefixCommandLine, QuillbrookRegTakesThePrefixQuillbrookWouldOpen)
{
    const QString a = bottle(QStringLiteral(".local/share/bottles/bottles/Office"));
    const QString b = bottle(QStringLiteral(".PlayOnLinux/wineprefix/Mail"));
    // The marker key is written only into b, which is named through the environment.
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Marker", "/f"}, {{"QUILLBROOK_PREFIX", b}}).status, 0);

    // Several and none picked: it says so and how to pick, and touches nothing.
    const Result several = reg({"query", "HKCU\\Software\\Marker"});
    EXPECT_EQ(several.status, 1);
    EXPECT_TRUE(several.err.contains(QStringLiteral("several Wine prefixes hold Outlook Express"))) << several.err.toStdString();
    EXPECT_TRUE(several.err.contains(QStringLiteral("--choose-prefix")));

    // The pick Quillbrook remembers decides.
    QDir().mkpath(config() + QStringLiteral("/quillbrook"));
    // Writes the remembered pick to the config file under XDG_CONFIG_HOME, replacing any earlier
    // pick.
    const auto pick = [&](const QString& root) {
        QFile ini(config() + QStringLiteral("/quillbrook/Quillbrook.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Prefix]\nChosen=" + root.toUtf8() + "\n");
    };
    pick(b);
    // With b chosen, quillbrook-reg finds the marker and exits 0.
    EXPECT_EQ(reg({"query", "HKCU\\Software\\Marker"}).status, 0);
    pick(a);
    const Result other = reg({"query", "HKCU\\Software\\Marker"});
    // a never received the marker, so querying it there fails with exit 1, which shows that the
    // pick decided the prefix.
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("does not exist"))) << other.err.toStdString();
}
