// The About window: its texts, the link, and System Information found through the
// registry of a temporary prefix, started through a shell that only records.
#include "controls/buttonex/ButtonEx.h"
#include "platform/filesystem/FileSystem.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/shell/ShellServices.h"
#include "tests/support/TempPrefix.h"
#include "smallwindows/frmAbout.h"
#include "smallwindows/mGetRandomLabel.h"
#include <QFile>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// The one message StartSysInfo shows when it finds nothing to start or the start fails.
const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// Starts nothing, records each URL and command line, and reports program starts as programsStart
// says. The comma operator appends first, then yields the result.
struct RecordingShell : ShellServices {
    QStringList opened, started;
    bool programsStart = true;
    bool openUrl(const QString& url) override { return opened << url, true; }
    bool startProgram(const QString& commandLine) override { return started << commandLine, programsStart; }
    void beep() override {}
};

struct RecordedMessages : MessageBoxes {
    QStringList shown;
    // The title is checked as each message is shown, so every message must carry "Quillbrook".
    void show(QWidget*, const QString& text, const QString& title) override
    {
        shown << text;
        EXPECT_EQ(title, QStringLiteral("Quillbrook"));
    }
};

class frmAboutTest : public ::testing::Test {
protected:
    qbtest::TempPrefix prefix;
    RecordingShell shell;
    RecordedMessages messages;

    // The machine's registry holding these lines below its header.
    void machine(const QString& keysAndValues)
    {
        // Truncate makes each call replace the whole machine hive. Backslashes are doubled in the
        // file because the registry text escapes them.
        QFile f(prefix.root() + QStringLiteral("/system.reg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n");
        f.write(keysAndValues.toLatin1());
    }

    // Runs StartSysInfo on a fresh window over the registry as it now is.
    void startSysInfo()
    {
        // Registry and files are read fresh on each call, so the window sees whatever machine last
        // wrote. The window is destroyed on return.
        PrefixRegistry registry(prefix.root() + "/user.reg", prefix.root() + "/system.reg");
        PrefixFileSystem files(DriveMap::fromPrefix(prefix.root()));
        frmAbout about({registry, files, shell, messages, QStringLiteral("https://www.corvinel.example/home.html?Stat")},
                       nullptr);
        about.StartSysInfo();
    }
};

// The header lines of the two keys StartSysInfo reads, written as the file holds them.
const QString kPathKey = QStringLiteral("[Software\\\\Microsoft\\\\Shared Tools\\\\MSINFO] 1797111354\n");
const QString kLocationKey = QStringLiteral("[Software\\\\Microsoft\\\\Shared Tools Location] 1797111354\n");

} // namespace

TEST_F(frmAboutTest, TextsCaptionAndLink)
{
    PrefixRegistry registry(prefix.root() + "/user.reg", prefix.root() + "/system.reg");
    PrefixFileSystem files(DriveMap::fromPrefix(prefix.root()));
    QWidget owner;
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    owner.setWindowIcon(QIcon(icon));
    // The fifth member is the address the link opens; the window takes its icon from its owner.
    frmAbout about({registry, files, shell, messages, QStringLiteral("https://site.example/home.html?Stat")}, &owner);

    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quillbrook"));
    EXPECT_EQ(about.lblCaption()->Caption(), QStringLiteral("Quillbrook"));
    EXPECT_EQ(about.lblVersion()->Caption(), QStringLiteral("Version 2.0.5"));
    EXPECT_EQ(about.lblDescription()->Caption(),
              QStringLiteral("Easily browse and change your stationery for Outlook Express.  It is as simple as "
                             "point and click!"));
    EXPECT_EQ(about.windowIcon().pixmap(16).toImage(), icon.toImage());
    EXPECT_TRUE(PromoTexts().contains(about.lblWebLink()->Caption()));
    EXPECT_EQ(about.lblWebLink()->toolTip(), about.lblWebLink()->Caption());
    EXPECT_EQ(about.bSysInfo()->Caption(), QStringLiteral("SysInfo"));

    // Everything fits the window, and the labels with long texts show them whole.
    for (QWidget* w : about.findChildren<QWidget*>())
        EXPECT_TRUE(about.rect().contains(w->geometry())) << w->objectName().toStdString();
    // Where heightForWidth gives no answer (0 or less), the size hint's height is the bound
    // instead.
    for (FormLabel* l : {about.lblDescription(), about.lblWebLink(), about.lblCaption()})
        EXPECT_GE(l->height(), l->heightForWidth(l->width()) > 0 ? l->heightForWidth(l->width()) : l->sizeHint().height())
            << l->objectName().toStdString();

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The window opens on SysInfo; the Tab key goes on to Exit, then to the link.
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    EXPECT_EQ(QApplication::focusWidget(), about.bSysInfo());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about.bExit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about.lblWebLink());
    // The link turns red under the pointer, stays red over another control, and turns blue
    // over the bare window.
    auto moveTo = [&](QWidget* w, QPoint p) { QTest::mouseMove(about.windowHandle(), w->mapTo(&about, p)); };
    const QColor blue(0, 0, 255), red(255, 0, 0);
    EXPECT_EQ(about.lblWebLink()->ForeColor(), blue);
    moveTo(about.lblWebLink(), QPoint(3, 3));
    EXPECT_EQ(about.lblWebLink()->ForeColor(), red);
    moveTo(about.lblVersion(), QPoint(3, 3));
    EXPECT_EQ(about.lblWebLink()->ForeColor(), red);
    moveTo(&about, QPoint(3, about.height() - 3));
    EXPECT_EQ(about.lblWebLink()->ForeColor(), blue);

    QTest::mouseClick(about.lblWebLink(), Qt::LeftButton, {}, QPoint(3, 3));
    // The click opens exactly the address given at construction, whatever caption was drawn.
    EXPECT_EQ(shell.opened, QStringList{QStringLiteral("https://site.example/home.html?Stat")});

    // The separator, grey above dark, across the lower part.
    const QImage shot = about.grab().toImage();
    // toPixelsX and toPixelsY turn the form's own units into pixels; the two rows lie in the two
    // lines of the separator.
    const int x = about.toPixelsX(2000);
    EXPECT_EQ(shot.pixelColor(x, about.toPixelsY(2640)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(shot.pixelColor(x, about.toPixelsY(2685)), QColor(0x11, 0x11, 0x33));

    QTest::mouseClick(about.bExit(), Qt::LeftButton, {}, about.bExit()->rect().center());
    EXPECT_FALSE(about.isVisible());
}

TEST_F(frmAboutTest, SysInfoFromTheStoredCommandLineAsItStands)
{
    // The location names a folder that does hold a program, yet PATH is used as it stands.
    machine(kPathKey + "\"PATH\"=\"C:\\\\Tools\\\\Sys Info\\\\msinfo32.exe /nfo x\"\n\n" + kLocationKey
            + "\"MSINFO\"=\"C:\\\\Other\"\n");
    prefix.writeFile(QStringLiteral("Other/MSINFO32.EXE"));
    startSysInfo();
    // Not checked for existence, and the location is not looked at.
    EXPECT_EQ(shell.started, QStringList{QStringLiteral("C:\\Tools\\Sys Info\\msinfo32.exe /nfo x")});
    EXPECT_TRUE(messages.shown.isEmpty());

    shell.started.clear();
    // When the shell reports failure, exactly one start was tried and the message follows.
    shell.programsStart = false;
    startSysInfo();
    EXPECT_EQ(shell.started.size(), 1);
    EXPECT_EQ(messages.shown, QStringList{kUnavailable});
}

TEST_F(frmAboutTest, SysInfoFromTheLocationFolder)
{
    // With only the location stored, MSINFO32.EXE is appended after any trailing backslashes are
    // dropped. The whole path is quoted in the stored case, and it starts only if that names a
    // file.
    prefix.writeFile(QStringLiteral("Common Files/MSInfo/MSINFO32.EXE"));
    QDir().mkpath(prefix.driveC() + QStringLiteral("/Folder/MSINFO32.EXE"));
    const struct {
        const char* stored; // as written in the registry file
        QString started;    // empty: the message instead
    } cases[] = {
        {"C:\\\\Common Files\\\\MSInfo", QStringLiteral("\"C:\\Common Files\\MSInfo\\MSINFO32.EXE\"")},
        {"C:\\\\Common Files\\\\MSInfo\\\\\\\\\\\\", QStringLiteral("\"C:\\Common Files\\MSInfo\\MSINFO32.EXE\"")},
        {"c:\\\\common files\\\\msinfo\\\\", QStringLiteral("\"c:\\common files\\msinfo\\MSINFO32.EXE\"")},
        {"C:\\\\Nowhere", QString()},
        {"C:\\\\Folder", QString()}, // MSINFO32.EXE there is a folder, not a program
    };
    for (const auto& c : cases) {
        shell.started.clear();
        messages.shown.clear();
        // Each case clears the records and rewrites the hive, so nothing carries over from the
        // case before.
        machine(kLocationKey + "\"MSINFO\"=\"" + QLatin1String(c.stored) + "\"\n");
        startSysInfo();
        if (c.started.isEmpty()) {
            EXPECT_TRUE(shell.started.isEmpty()) << c.stored;
            EXPECT_EQ(messages.shown, QStringList{kUnavailable}) << c.stored;
        } else {
            EXPECT_EQ(shell.started, QStringList{c.started}) << c.stored;
            EXPECT_TRUE(messages.shown.isEmpty()) << c.stored;
        }
    }
}

// The keyboard alone: Space or Enter on a focused button clicks it, Escape closes the window.
TEST_F(frmAboutTest, SpaceOrEnterClicksTheFocusedButtonAndEscapeCloses)
{
    PrefixRegistry registry(prefix.root() + "/user.reg", prefix.root() + "/system.reg");
    PrefixFileSystem files(DriveMap::fromPrefix(prefix.root()));
    // Made with new and no parent, and watched through a QPointer, so the test sees whether
    // closing also deletes it. delete on a null pointer does nothing.
    auto* about = new frmAbout({registry, files, shell, messages, QStringLiteral("https://site.example/")}, nullptr);
    QPointer<frmAbout> alive = about;
    about->show();
    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));

    about->bSysInfo()->setFocus();
    QTest::keyClick(about->bSysInfo(), Qt::Key_Space);
    // The prefix registry is empty, so a click on SysInfo shows the unavailable message, and the
    // message count shows how many clicks happened.
    EXPECT_EQ(messages.shown, QStringList{kUnavailable}) << "Space did not click SysInfo";
    QTest::keyClick(about->bSysInfo(), Qt::Key_Return);
    EXPECT_EQ(messages.shown.size(), 2) << "Enter did not click SysInfo";
    // Shift+Space and a letter must click nothing: the count stays at 2.
    QTest::keyClick(about->bSysInfo(), Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(about->bSysInfo(), Qt::Key_A);
    EXPECT_EQ(messages.shown.size(), 2);

    about->bExit()->setFocus();
    QTest::keyClick(about->bExit(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 3000)) << "Space did not click Exit";
    delete alive.data();

    auto* again = new frmAbout({registry, files, shell, messages, QStringLiteral("https://site.example/")}, nullptr);
    alive = again;
    again->show();
    again->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(again));
    // Escape goes to whichever widget has focus when the window opens.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 3000)) << "Escape did not close it";
    delete alive.data();
}

TEST_F(frmAboutTest, SysInfoWithNeitherValueSaysItIsUnavailable)
{
    // The PATH key exists but holds only another value name, and there is no location key.
    machine(kPathKey + "\"Other\"=\"C:\\\\x.exe\"\n");
    startSysInfo();
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_EQ(messages.shown, QStringList{kUnavailable});
}

TEST_F(frmAboutTest, GetKeyValueKinds)
{
    machine(kPathKey + "\"Text\"=\"C:\\\\caf\\xe9\"\n\"Number\"=dword:0001a2b3\n\"Bytes\"=hex:41,42\n");
    PrefixRegistry registry(prefix.root() + "/user.reg", prefix.root() + "/system.reg");
    // The key is in capitals where the file has mixed case, so the lookup ignores case.
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
    QString v = QStringLiteral("before");
    EXPECT_TRUE(frmAbout::GetKeyValue(registry, Hive::LocalMachine, key, QStringLiteral("Text"), v));
    EXPECT_EQ(v, QStringLiteral("C:\\caf\u00e9"));
    EXPECT_TRUE(frmAbout::GetKeyValue(registry, Hive::LocalMachine, key, QStringLiteral("Number"), v));
    // A dword comes back as "&h" and lowercase hex without leading zeros: 0001a2b3 gives &h1a2b3.
    EXPECT_EQ(v, QStringLiteral("&h1a2b3"));
    v = QStringLiteral("kept");
    EXPECT_TRUE(frmAbout::GetKeyValue(registry, Hive::LocalMachine, key, QStringLiteral("Bytes"), v));
    // A binary value counts as found but leaves v unchanged.
    EXPECT_EQ(v, QStringLiteral("kept"));
    EXPECT_FALSE(frmAbout::GetKeyValue(registry, Hive::LocalMachine, key, QStringLiteral("Missing"), v));
    // A missing value, like a missing key below, returns false and empties v.
    EXPECT_EQ(v, QString());
    v = QStringLiteral("x");
    EXPECT_FALSE(frmAbout::GetKeyValue(registry, Hive::LocalMachine, key + "\\Sub", QStringLiteral("Text"), v));
    EXPECT_EQ(v, QString());
}
