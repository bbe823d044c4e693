// Quillbrook on a copy of the demo prefix: the thumbnails of the shared stationery folder,
// a click that applies one, the registry file and the recent labels afterwards, and the
// placements stored at the end.
#include "grid/frmScroll.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

using namespace qb;

namespace {

// The identity under which key() builds every path, so user() finds only values stored beneath
// this identity in user.reg.
const QString kIdentity = QStringLiteral("{3F2A6C1E-8B4D-4E27-9C51-7A0D2B6E4F19}");
// The shared stationery folder as a Windows path; the tests expect it as StatPath, as the folder
// list's path and as the prefix of the applied page's full name.
const QString kFolder = QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\Stationery");

// The value lines of one key of a Wine registry file, long hex lists joined again.
QMap<QString, QString> valuesOf(const QString& regFile, const QString& key)
{
    QFile f(regFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Read as Latin-1 so each byte maps to one character, and the hex lists compare exactly as
    // written.
    QString text = QString::fromLatin1(f.readAll());
    // Long hex lists are wrapped with a backslash, a newline and two spaces; removing that joins
    // them again, so "hex:41,\<newline>  42" becomes "hex:41,42".
    text.replace(QStringLiteral("\\\n  "), QString());
    QString header = key;
    // Key names in the file's headers have their backslashes doubled, so the header searched for
    // must double them too.
    header.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // The closing bracket keeps a longer key that starts with this one, such as a subkey, from
    // matching.
    header = QLatin1Char('[') + header + QStringLiteral("] ");
    QMap<QString, QString> out;
    // Blocks are separated by blank lines; the match ignores case as registry key names do.
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        if (!block.startsWith(header, Qt::CaseInsensitive))
            continue;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            // Only quoted names are kept: the header line and anything else not starting with a
            // quote are skipped.
            if (!line.startsWith(QLatin1Char('"')))
                continue;
            const qsizetype eq = line.indexOf(QStringLiteral("\"="));
            // The name runs from after the opening quote to the first quote followed by '='; the
            // value is the raw text after '=', so "File0"=hex(1):41,00 gives File0 mapped to
            // hex(1):41,00.
            out.insert(line.mid(1, eq - 1), line.mid(eq + 2));
        }
    }
    // Empty when the file cannot be opened or the key is absent; if a key's block appears twice,
    // the later values win.
    return out;
}

QString hexBytes(const QByteArray& bytes)
{
    QStringList parts;
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(','));
}

// A text written through the ANSI functions without a terminating zero: REG_SZ stored as
// UTF-16, REG_BINARY as the text's bytes.
QString sz(const QString& text)
{
    QByteArray utf16;
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    // An empty text gives just "hex(1):", the form expected for the unused slots of the recent
    // lists.
    return QStringLiteral("hex(1):") + hexBytes(utf16);
}
QString binary(const QString& text) { return QStringLiteral("hex:") + hexBytes(text.toLatin1()); }

class EndToEnd : public ::testing::Test {
protected:
    // Holds both the prefix copy and the settings folder; it is removed when the fixture is
    // destroyed, after TearDown has already dropped the app.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<qbtest::TestApp> app;

    void SetUp() override
    {
        root = dir.path() + QStringLiteral("/prefix");
        ASSERT_TRUE(qbtest::copyDemoPrefix(root));
        // The skip comes before the app is made, so a skipped test never starts one.
        if (!qbtest::registryReadsPrefix(root))
            GTEST_SKIP() << "the prefix registry does not read its files yet";
        app = std::make_unique<qbtest::TestApp>(root, dir.path() + QStringLiteral("/settings"));
    }
    void TearDown() override { app.reset(); }

    QString key(const QString& leaf) const
    {
        // For the leaf Mail this gives Identities\{identity}\Software\Microsoft\Outlook
        // Express\6.0\Mail.
        return QStringLiteral("Identities\\%1\\Software\\Microsoft\\Outlook Express\\6.0\\%2").arg(kIdentity, leaf);
    }
    // Each call reads user.reg again, so it sees what the latest apply wrote.
    QMap<QString, QString> user(const QString& leaf) const { return valuesOf(root + "/user.reg", key(leaf)); }
};

} // namespace

TEST_F(EndToEnd, ThumbnailsOfTheDemoThenAClickAppliesOneAndTheLabelsFollow)
{
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->StatPath(), kFolder);
    EXPECT_EQ(m->Dir1()->Path(), kFolder);

    // One thumbnail per HTML file, in the order the folder lists them, on the grid.
    const QDir host(root + QStringLiteral("/drive_c/Program Files/Common Files/Microsoft Shared/Stationery"));
    const QStringList files = host.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files,
                                             QDir::Name | QDir::IgnoreCase);
    // At least twelve pages, four rows of three, so that thumbnail 5 exists and the vertical
    // scroll bar is expected.
    ASSERT_GE(files.size(), 12);
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s && s->isVisible());
    ASSERT_EQ(s->thumbCount(), files.size());
    for (int k = 1; k <= s->thumbCount(); ++k) {
        WebThumbCtl* t = s->WebThumbCtl1(k);
        EXPECT_EQ(t->toolTip(), files[k - 1]);
        // For k = 5: column (4 % 3) = 1 and row 4 / 3 = 1, giving 2600, 3400, 2400 by 3200 twips;
        // cells are 2500 and 3300 apart, leaving 100-twip gaps.
        EXPECT_EQ(twips::geometry(t), QRectF(2500 * ((k - 1) % 3) + 100, 3300 * ((k - 1) / 3) + 100, 2400, 3200)) << k;
    }
    EXPECT_EQ(s->VScroll1()->isVisible(), true);

    // Before: the demo's mail settings name a stationery, the recent lists are empty.
    EXPECT_TRUE(user("Recent Stationery List").isEmpty());
    // Before any apply, a recent label shows only its number.
    EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1"));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    // Thumbnails are numbered from 1, so thumbnail 2 is files[1].
    QTest::mouseClick(s->WebThumbCtl1(2), Qt::LeftButton, {}, QPoint(40, 60));
    const QString first = files[1];
    const QString firstPath = kFolder + QLatin1Char('\\') + first;

    const auto mail = user("Mail");
    // The bare file name as bytes, beside the full Windows path as UTF-16 in the wide value.
    EXPECT_EQ(mail.value("Stationery Name"), binary(first));
    EXPECT_EQ(mail.value("Wide Stationery Name"), sz(firstPath));
    EXPECT_EQ(mail.value("Message Send HTML"), QStringLiteral("dword:00000001"));
    EXPECT_EQ(mail.value("Send Pictures With Document"), QStringLiteral("dword:00000001"));
    EXPECT_EQ(mail.value("Compose Use Stationery"), QStringLiteral("dword:00000001"));
    // Both recent lists get the page as File0; File1 to File9 stay empty, ten slots like the
    // labels 0 to 9.
    for (const QString& leaf : {QStringLiteral("Recent Stationery List"), QStringLiteral("Recent Stationery Wide List")}) {
        const auto list = user(leaf);
        EXPECT_EQ(list.value("File0"), sz(first)) << leaf.toStdString();
        for (int i = 1; i <= 9; ++i)
            EXPECT_EQ(list.value(QStringLiteral("File%1").arg(i)), QStringLiteral("hex(1):")) << i;
    }
    // The extension is dropped after the last dot: "Bamboo.htm" becomes "1. Bamboo".
    const QString firstCaption = QStringLiteral("1. ") + first.left(first.lastIndexOf(QLatin1Char('.')));
    EXPECT_EQ(m->Label1(0)->Caption(), firstCaption);
    EXPECT_EQ(m->Label1(1)->Caption(), QStringLiteral("2"));
    EXPECT_EQ(m->Label1(9)->Caption(), QStringLiteral("10"));
    EXPECT_EQ(app->shell->beeps, 1);
    EXPECT_EQ(s->current(), 2) << "the current stationery's frame moves to the applied one";

    // A second one, pressed on one thumbnail and released over another: both lists rotate.
    QTest::mousePress(s->WebThumbCtl1(1), Qt::LeftButton, {}, QPoint(10, 10));
    WebThumbCtl* fifth = s->WebThumbCtl1(5);
    // Pressed on thumbnail 1 and released over thumbnail 5; the checks below expect the apply to
    // go to thumbnail 5.
    QTest::mouseRelease(fifth, Qt::LeftButton, {}, QPoint(20, 20));
    const QString second = files[4];
    for (const QString& leaf : {QStringLiteral("Recent Stationery List"), QStringLiteral("Recent Stationery Wide List")}) {
        const auto list = user(leaf);
        // Newest first: the new page takes File0 and the previous one moves to File1.
        EXPECT_EQ(list.value("File0"), sz(second));
        EXPECT_EQ(list.value("File1"), sz(first));
        EXPECT_EQ(list.value("File2"), QStringLiteral("hex(1):"));
    }
    EXPECT_EQ(user("Mail").value("Wide Stationery Name"), sz(kFolder + QLatin1Char('\\') + second));
    EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. ") + second.left(second.lastIndexOf(QLatin1Char('.'))));
    // The previous caption moves down with its number changed, "1. Bamboo" becoming "2. Bamboo";
    // replacing one character holds while the number is a single digit.
    EXPECT_EQ(m->Label1(1)->Caption(), QString(firstCaption).replace(0, 1, QStringLiteral("2")));
    EXPECT_TRUE(app->messages->shown.isEmpty());
    EXPECT_EQ(s->current(), 5);

    // Closing the main window stores both placements.
    m->close();
    // Runs the pending deletions so the closing finishes and the placements are written before the
    // ini file is read.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings ini(dir.path() + QStringLiteral("/settings/Quillbrook.ini"), QSettings::IniFormat);
    for (const char* section : {"frmMain", "frmScroll"})
        for (const char* k : {"Left", "Top", "Width", "Height"})
            EXPECT_TRUE(ini.contains(QStringLiteral("%1/%2").arg(section, k))) << section << " " << k;
}

// A click whose apply the registry refuses: the reason in a message box and on standard
// error, every time, no beep, the labels and user.reg as they were.
TEST_F(EndToEnd, ARefusedApplyIsShownEveryTimeAndChangesNothing)
{
    // Its characters lie outside code page 1252, and the leading "0 " sorts it before the lettered
    // names.
    const QString nihon = QString::fromUtf8("0 \u65e5\u672c.htm"); // first in view; the demo prefix is 1252
    const QString folder = root + QStringLiteral("/drive_c/Program Files/Common Files/Microsoft Shared/Stationery/");
    QFile page(folder + nihon);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>x</body></html>");
    page.close();
    QFile reg(root + "/user.reg");
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    const QByteArray whole = reg.readAll();
    reg.close();
    const auto writeUserReg = [&](const QByteArray& bytes) {
        QFile f(root + "/user.reg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    };
    // Each case breaks something in arrange, clicks thumb, expects says in both the message and
    // standard error, then restores things in undo for the next case.
    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        QString thumb;
        QString says;
    };
    const std::vector<Case> cases = {
        {"the registry lock is a folder", [&] { QDir().mkdir(root + "/user.reg.lock"); },
         [&] { QDir().rmdir(root + "/user.reg.lock"); }, QStringLiteral("Bamboo.htm"), root + "/user.reg.lock"},
        {"a name outside the code page", [] {}, [] {}, nihon, QString::fromUtf8("\u65e5 (U+65E5), \u672c (U+672C)")},
        // The identity cannot be found in a file that cannot be read: that is said, not
        // taken for a prefix without one.
        {"user.reg cut short", [&] { writeUserReg(whole.left(700)); }, [&] { writeUserReg(whole); },
         QStringLiteral("Bamboo.htm"), QStringLiteral("Nothing was written: ") + root + "/user.reg:"},
    };
    (*app)->Main();
    frmMain* m = (*app)->mainWindow();
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s && QTest::qWaitForWindowExposed(s));
    // Thumbnails are found by tooltip, ignoring case, since the added page moves the others'
    // numbers.
    const auto thumb = [&](const QString& name) -> WebThumbCtl* {
        for (int k = 1; k <= s->thumbCount(); ++k)
            if (s->WebThumbCtl1(k)->toolTip().compare(name, Qt::CaseInsensitive) == 0)
                return s->WebThumbCtl1(k);
        return nullptr;
    };
    for (const Case& c : cases) {
        c.arrange();
        QFile f(root + "/user.reg");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Snapshot of user.reg and the first caption, compared after the clicks to show nothing
        // changed.
        const QByteArray bytes = f.readAll();
        const QString caption = m->Label1(0)->Caption();
        // Cleared so the message count of this case starts at zero.
        app->messages->shown.clear();
        qbtest::StderrCapture err;
        // Two clicks, so the message must come on each one and not just the first.
        for (int click = 1; click <= 2; ++click) {
            WebThumbCtl* t = thumb(c.thumb);
            ASSERT_TRUE(t) << c.what;
            QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(40, 60));
            // Lets queued events run before the messages are counted.
            QTest::qWait(20);
            ASSERT_EQ(app->messages->shown.size(), click) << c.what << ", click " << click;
            const auto& [text, title] = app->messages->shown.back();
            EXPECT_TRUE(text.contains(c.says)) << c.what << ", click " << click << ": " << text.toStdString();
            EXPECT_EQ(title, QStringLiteral("Quillbrook"));
            // Exactly one "quillbrook: " line per refused click.
            EXPECT_EQ(err.text().count(QStringLiteral("quillbrook: ")), click) << c.what << ": " << err.text().toStdString();
        }
        EXPECT_TRUE(err.text().contains(c.says)) << c.what << ": " << err.text().toStdString();
        EXPECT_EQ(app->shell->beeps, 0) << c.what;
        EXPECT_EQ(m->Label1(0)->Caption(), caption) << c.what;
        QFile after(root + "/user.reg");
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes) << c.what;
        // Undone before the next case, which shares the same app and prefix.
        c.undo();
    }
}
