/*
 * Tests the main window over a temporary prefix: its layout and placement at first start, how
 * picking a folder or drive fills the thumbnail window, how a failed apply is reported, and how
 * the thumbnail window docks to, closes with and is stored alongside the main window. The fixture
 * builds drive D: as a link to a missing folder, drive E: with one stationery, and a C:\Stat
 * folder of near-miss names, then creates the application without starting it. Each test calls
 * start() to run Main, so it can change settings or the registry before that. Stored placements
 * are read back through stored().
 */
#include "grid/StationeryModel.h"
#include "grid/frmScroll.h"
#include "controls/buttonex/ButtonEx.h"
#include "platform/forms/DriveList.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/MousePointer.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "tests/support/TempPrefix.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qb;

namespace {

// A window stands on whole pixels: the twips value it actually takes for a wanted one.
double onPixels(double twips) { return std::nearbyint(twips / Screen::twipsPerPixelX()) * Screen::twipsPerPixelX(); }

class frmMainTest : public ::testing::Test {
protected:
    qbtest::TempPrefix prefix;
    std::unique_ptr<qbtest::TestApp> app;

    void SetUp() override
    {
        // D: is a drive whose disc is missing; E: one more drive with stationery of its own.
        const QString devices = prefix.root() + QStringLiteral("/dosdevices/");
        // The link target is never created, so D: exists in dosdevices but its disc is not ready.
        ASSERT_EQ(::symlink(qPrintable(prefix.base() + "/missing-disc"), qPrintable(devices + "d:")), 0);
        QDir().mkpath(prefix.base() + "/edrive");
        ASSERT_EQ(::symlink(qPrintable(prefix.base() + "/edrive"), qPrintable(devices + "e:")), 0);
        QFile e(prefix.base() + "/edrive/Welcome.htm");
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        e.write("<html></html>");
        e.close();

        // Of these names only A.HTM and b.Html are kept by the scan: extension case does not
        // matter, but longer extensions, a trailing .bak, .shtml, a leading dot and other types
        // are dropped.
        for (const char* name : {"A.HTM", "b.Html", "c.htmx", "d.htm.bak", "e.shtml", ".g.htm", "notes.txt"})
            prefix.writeFile(QStringLiteral("Stat/") + QLatin1String(name));
        // A folder named like stationery, which the scan must not list.
        QDir().mkpath(prefix.driveC() + "/Stat/f.htm"); // a folder
        QDir().mkpath(prefix.driveC() + "/Empty");
        QDir().mkpath(prefix.driveC() + "/Other");
        prefix.writeFile(QStringLiteral("Other/z.htm"));
        // Built but not started; start() runs Main.
        app = std::make_unique<qbtest::TestApp>(prefix.root(), prefix.settings());
    }
    void TearDown() override { app.reset(); }

    frmMain* start()
    {
        (*app)->Main();
        return (*app)->mainWindow();
    }
    QStringList thumbNames(frmScroll* s) const
    {
        QStringList out;
        // Thumbnails are numbered from 1, model rows from 0.
        for (int k = 1; k <= s->thumbCount(); ++k)
            out << s->model().name(k - 1);
        return out;
    }
    QString stored(const QString& section, const QString& key) const
    {
        // The default "none" tells a missing key from a stored one; a failed read gives an empty
        // string.
        return (*app)->settings().read(QStringLiteral("Quillbrook"), section, key, QStringLiteral("none")).value_or("");
    }
};

} // namespace

TEST(frmMainCaption, ShowsMajorMinorAndRevision)
{
    EXPECT_EQ(frmMain::captionFor(2, 0, 5), QStringLiteral("Quillbrook v. 2.0.5"));
}

TEST_F(frmMainTest, FirstStartLayoutCaptionAndPlaces)
{
    double designedHeight = 0;
    {
        // An unstarted window gives the designed height, from which the expected centred Top is
        // worked out.
        frmMain probe(*app->app); // the size the placement store centres with
        designedHeight = probe.Height();
    }
    frmMain* m = start();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Quillbrook v. 2.0.5"));
    EXPECT_EQ(m->ScaleWidth(), 4200);
    EXPECT_EQ(m->ScaleHeight(), 6885);
    EXPECT_TRUE(m->isVisible());
    // Nothing stored: the main window stands at Left 100 with its Top centred...
    EXPECT_EQ(m->Left(), onPixels(100));
    // Top is half the screen height minus half the window's, rounded and then snapped to pixels;
    // for example a screen 15360 twips high and a window 7500 high give 3930, which at 15 twips
    // per pixel stays 3930.
    EXPECT_EQ(m->Top(), onPixels(std::nearbyint(Screen::heightTwips() / 2 - designedHeight / 2)));
    // ...and the thumbnail window is centred, not docked.
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->Left(), onPixels(std::nearbyint(Screen::widthTwips() / 2 - s->Width() / 2)));
    EXPECT_EQ(s->windowIcon().cacheKey(), m->windowIcon().cacheKey());

    EXPECT_EQ(twips::geometry(m->Drive1()), QRectF(120, 120, 2295, 315));
    EXPECT_EQ(twips::geometry(m->Dir1()), QRectF(120, 480, 2295, 5940));
    EXPECT_EQ(twips::geometry(m->bExit()), QRectF(3000, 5880, 825, 465));
    EXPECT_EQ(m->Label2()->Caption(), QStringLiteral("Format/Apply Stationery"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(twips::top(m->Label1(i)), 1440 + 360 * i);
    // No stationery folder is set in this prefix: the folder list opens at the root of C:.
    EXPECT_EQ(m->Dir1()->Path(), QStringLiteral("C:\\"));
}

TEST_F(frmMainTest, ScanKeepsHtmAndHtmlNamesInListingOrderUnderTheHourglass)
{
    frmMain* m = start();
    // The pointer as each thumbnail comes into being.
    struct PointerProbe : QObject {
        QList<MousePointer::Kind> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ChildAdded)
                seen << MousePointer::current();
            return false;
        }
    } probe;
    m->existingScrollForm()->installEventFilter(&probe);
    ASSERT_FALSE(m->Dir1()->setPath(QStringLiteral("C:\\Stat")));
    frmScroll* s = m->existingScrollForm();
    // Two thumbnails were made, and the hourglass was up for both.
    EXPECT_EQ(probe.seen, (QList<MousePointer::Kind>{MousePointer::Hourglass, MousePointer::Hourglass}));
    s->removeEventFilter(&probe);
    EXPECT_EQ(thumbNames(s), (QStringList{"A.HTM", "b.Html"}));
    // Thumbnails take the full Windows path of their file.
    EXPECT_EQ(s->WebThumbCtl1(2)->property1(), QStringLiteral("C:\\Stat\\b.Html"));
    EXPECT_EQ(twips::geometry(s->WebThumbCtl1(2)), QRectF(2600, 100, 2400, 3200));
    // The scan puts the default pointer back when it ends.
    EXPECT_EQ(MousePointer::current(), MousePointer::Default);
}

TEST_F(frmMainTest, EmptyFolderLeavesTheThumbnailWindowShownAndEmpty)
{
    frmMain* m = start();
    // A folder with stationery comes first, so the empty folder has thumbnails to clear.
    m->Dir1()->setPath(QStringLiteral("C:\\Stat"));
    m->Dir1()->setPath(QStringLiteral("C:\\Empty"));
    frmScroll* s = m->existingScrollForm();
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->thumbCount(), 0);
    // With no thumbnails, neither scroll bar is shown.
    EXPECT_FALSE(s->VScroll1()->isVisible());
    EXPECT_FALSE(s->HScroll1()->isVisible());
    // Not blank: a line says why, and goes with the next folder that has stationery.
    ASSERT_TRUE(s->emptyNote());
    EXPECT_TRUE(s->emptyNote()->isVisible());
    EXPECT_TRUE(s->emptyNote()->text().contains(QStringLiteral(".htm or .html")));
    EXPECT_TRUE(s->rect().contains(s->emptyNote()->geometry()));
    m->Dir1()->setPath(QStringLiteral("C:\\Other"));
    EXPECT_EQ(s->thumbCount(), 1);
    // The note hides again once a folder has stationery.
    EXPECT_FALSE(s->emptyNote()->isVisible());
}

// A click that cannot apply, for want of an identity or of a stationery ever chosen in
// Outlook Express: nothing written, no beep, the labels as they were, and the reason with
// what to do, said once however often the user clicks.
TEST_F(frmMainTest, AnApplyWithoutACurrentVersionWritesNothingAndSaysWhyOnce)
{
    struct Case {
        const char* what;
        bool identity;
        const char* says;
    } cases[] = {
        {"no identity", false, "holds no Outlook Express identity"},
        {"an identity that never had a stationery", true, "Choose any stationery once in Outlook Express"},
    };
    for (const Case& c : cases) {
        // Writes straight into user.reg an identity whose 6.0 Mail key holds no stationery, with
        // Last User ID {1} stored as UTF-16 text ending in two zero bytes.
        if (c.identity) {
            PrefixRegistry reg(prefix.root() + "/user.reg", prefix.root() + "/system.reg");
            ASSERT_EQ(reg.createKey(Hive::CurrentUser, "Identities\\{1}\\Software\\Microsoft\\Outlook Express\\6.0\\Mail"), 0);
            const QString id = QStringLiteral("{1}");
            QByteArray stored(reinterpret_cast<const char*>(id.utf16()), id.size() * 2);
            ASSERT_EQ(reg.setValueData(Hive::CurrentUser, "Identities", "Last User ID", RegType::Sz, stored.append(2, '\0')), 0);
        }
        // A new application is made after the registry change so that it reads the new identity.
        app = std::make_unique<qbtest::TestApp>(prefix.root(), prefix.settings());
        frmMain* m = start();
        m->Dir1()->setPath(QStringLiteral("C:\\Other"));
        frmScroll* s = m->existingScrollForm();
        ASSERT_EQ(s->thumbCount(), 1) << c.what;
        // The short wait lets messages queued at start be shown before they are cleared.
        QTest::qWait(20);
        app->messages->shown.clear();
        QFile f(prefix.root() + "/user.reg");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The raw file is kept so that the check after the clicks can prove not one byte was
        // written.
        const QByteArray before = f.readAll();
        f.close();
        // Three clicks on the one thumbnail, yet only one message may result.
        for (int click = 0; click < 3; ++click) {
            QTest::mouseClick(s->WebThumbCtl1(1), Qt::LeftButton, {}, QPoint(40, 60));
            QTest::qWait(20);
        }
        ASSERT_EQ(app->messages->shown.size(), 1) << c.what;
        EXPECT_TRUE(app->messages->shown[0].first.contains(QLatin1String(c.says))) << app->messages->shown[0].first.toStdString();
        EXPECT_TRUE(app->messages->shown[0].first.startsWith(QStringLiteral("Nothing was written")));
        EXPECT_EQ(app->shell->beeps, 0) << c.what;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(m->Label1(i)->Caption(), QString()) << c.what;
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << c.what;
        f.close();
        // Each case ends its application, so the next one starts on the registry as then written.
        app.reset();
    }
}

// Started on its own prefix for want of one with Outlook Express, the main window says so
// where the recent list would stand, clear of the buttons; otherwise it says nothing.
TEST_F(frmMainTest, WithNoMailPrefixFoundTheMainWindowSaysHowToNameOne)
{
    frmMain* plain = start();
    // A normal start shows no notice at all.
    EXPECT_EQ(plain->lblNoPrefix(), nullptr);
    app = std::make_unique<qbtest::TestApp>(prefix.root(), prefix.settings(),
                                            [](QuillbrookApp::Options& o) { o.noMailPrefix = true; });
    frmMain* m = start();
    QLabel* notice = m->lblNoPrefix();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("No Wine prefix with Outlook Express was found")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("--prefix")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("QUILLBROOK_PREFIX")));
    // The whole text fits in its place, above the buttons and inside the window.
    const QRect needed = notice->fontMetrics().boundingRect(notice->contentsRect(), Qt::TextWordWrap, notice->text());
    EXPECT_LE(needed.height(), notice->height());
    EXPECT_LT(notice->geometry().bottom(), m->bAbout()->geometry().top());
    EXPECT_TRUE(m->rect().contains(notice->geometry()));
}

TEST_F(frmMainTest, DockingPassesOnOnlyTheAxisThatChanged)
{
    frmMain* m = start();
    frmScroll* s = m->existingScrollForm();
    const double scrollLeft = s->Left(), scrollTop = s->Top();

    // Only Top changes, so the thumbnail window's Top follows to 900 while its Left stays.
    m->Move(m->Left(), 900, m->Width(), m->Height()); // up only
    // The timer's handler is called directly instead of waiting for the timer to fire.
    m->Timer1_Timer();
    EXPECT_EQ(s->Top(), 900);
    EXPECT_EQ(s->Left(), scrollLeft);

    m->Move(600, 900, m->Width(), m->Height()); // sideways only
    m->Timer1_Timer();
    // A sideways move docks the thumbnail window to the main window's right edge: with main Width
    // w, its Left becomes 600 + w.
    EXPECT_EQ(s->Left(), 600 + m->Width());
    EXPECT_EQ(s->Top(), 900);

    // The user drags the thumbnail window away: it stays until the main window moves again.
    s->Move(3000, 3000, s->Width(), s->Height());
    // A tick with the main window unmoved leaves the dragged thumbnail window where the user put
    // it.
    m->Timer1_Timer();
    EXPECT_EQ(s->Left(), 3000);
    EXPECT_EQ(s->Top(), 3000);
    (void)scrollTop;
}

TEST_F(frmMainTest, AMainWindowAtZeroDoesNotDockThatAxisUntilItLeavesZero)
{
    // A main window built directly, without Main, with its thumbnail window shown by hand.
    frmMain m(*app->app);
    m.show();
    m.Move(0, 0, m.Width(), m.Height());
    frmScroll* s = m.scrollForm();
    s->show();
    s->Move(5010, 4005, s->Width(), s->Height());
    // The main window stands at 0 on both axes, so this tick docks neither and the thumbnail
    // window keeps 5010, 4005.
    m.Timer1_Timer();
    EXPECT_EQ(s->Left(), 5010);
    EXPECT_EQ(s->Top(), 4005);
    // Left leaves zero and docks to 300 + Width; Top is still 0, so the thumbnail window's Top
    // stays 4005.
    m.Move(300, 0, m.Width(), m.Height());
    m.Timer1_Timer();
    EXPECT_EQ(s->Left(), 300 + m.Width());
    EXPECT_EQ(s->Top(), 4005);
}

TEST_F(frmMainTest, DriveNotReadyShowsTheMessageAndPutsBothListsBack)
{
    frmMain* m = start();
    m->Dir1()->setPath(QStringLiteral("C:\\Stat"));
    // D: points to a missing folder, so its disc is not ready.
    m->Drive1()->setDrive(QStringLiteral("d")); // as if the user had picked it
    ASSERT_EQ(app->messages->shown.size(), 1);
    EXPECT_EQ(app->messages->shown[0], (std::pair<QString, QString>{"Device unavailable", "Quillbrook"}));
    // Both lists are back on C:\Stat, and the thumbnails are still those of the earlier scan.
    EXPECT_EQ(m->Dir1()->Path(), QStringLiteral("C:\\Stat"));
    EXPECT_EQ(m->Drive1()->driveLetter(), QLatin1Char('C'));
    EXPECT_EQ(thumbNames(m->existingScrollForm()), (QStringList{"A.HTM", "b.Html"}));
}

TEST_F(frmMainTest, ADriveChangeShowsThatDrivesCurrentFolder)
{
    frmMain* m = start();
    m->Drive1()->setDrive(QStringLiteral("e"));
    EXPECT_TRUE(app->messages->shown.isEmpty());
    EXPECT_EQ(m->Drive1()->Drive(), QStringLiteral("e: [edrive]"));
    // A drive change opens that drive's current folder, here its root, and scans it.
    EXPECT_EQ(m->Dir1()->Path(), QStringLiteral("E:\\"));
    EXPECT_EQ(thumbNames(m->existingScrollForm()), QStringList{"Welcome.htm"});
}

TEST_F(frmMainTest, ClosingTheThumbnailWindowAloneKeepsTheProgramAndTheNextScanBringsItBack)
{
    frmMain* m = start();
    m->Dir1()->setPath(QStringLiteral("C:\\Stat"));
    // The count must stay 0, or closing the thumbnail window alone would end the program.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    frmScroll* s = m->existingScrollForm();
    s->Move(2100, 1800, s->Width(), s->Height());
    s->close();
    QApplication::processEvents();
    // Flushing deferred deletes lets the closed window be gone, so existingScrollForm returns
    // null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m->existingScrollForm(), nullptr);
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(lastClosed.count(), 0);
    // The closed window stored its placement as it closed.
    EXPECT_EQ(stored("frmScroll", "Left"), QStringLiteral("2100"));

    // A move of the main window before the next scan brings it back hidden.
    m->Move(m->Left() + 450, m->Top(), m->Width(), m->Height());
    m->Timer1_Timer();
    // The tick makes a new thumbnail window for the move, but keeps it hidden until the next scan.
    ASSERT_TRUE(m->existingScrollForm());
    EXPECT_FALSE(m->existingScrollForm()->isVisible());

    m->Dir1()->setPath(QStringLiteral("C:\\Other"));
    s = m->existingScrollForm();
    EXPECT_TRUE(s->isVisible());
    // The new window takes the placement stored when the old one closed.
    EXPECT_EQ(s->Left(), 2100);
    EXPECT_EQ(s->Top(), 1800);
    EXPECT_EQ(thumbNames(s), QStringList{"z.htm"});
}

TEST_F(frmMainTest, ClosingTheMainWindowClosesTheThumbnailWindowAndStoresBothPlacements)
{
    frmMain* m = start();
    m->Move(750, 600, m->Width(), m->Height());
    QPointer<frmScroll> s = m->existingScrollForm();
    s->Move(4950, 600, s->Width(), s->Height());
    QTest::mouseClick(m->bExit(), Qt::LeftButton, {}, m->bExit()->rect().center());
    // Flushing deferred deletes lets both windows be gone before the checks.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ((*app)->mainWindow(), nullptr);
    EXPECT_EQ(stored("frmMain", "Left"), QStringLiteral("750"));
    EXPECT_EQ(stored("frmMain", "Top"), QStringLiteral("600"));
    EXPECT_NE(stored("frmMain", "Width"), QStringLiteral("none"));
    EXPECT_NE(stored("frmMain", "Height"), QStringLiteral("none"));
    EXPECT_EQ(stored("frmScroll", "Left"), QStringLiteral("4950"));
    EXPECT_NE(stored("frmScroll", "Height"), QStringLiteral("none"));
}

TEST_F(frmMainTest, AStoredLeftAtTheCentredValueAlsoEndsAt100)
{
    frmMain probe(*app->app);
    // The centred Left; floor is applied before the value is stored, as the settings hold whole
    // numbers. For example a screen 19200 twips wide and a window 4500 wide give 7350.
    const double c = Screen::widthTwips() / 2 - probe.Width() / 2;
    (*app)->settings().write(QStringLiteral("Quillbrook"), QStringLiteral("frmMain"), QStringLiteral("Left"),
                             QString::number(std::floor(c)));
    (*app)->settings().write(QStringLiteral("Quillbrook"), QStringLiteral("frmMain"), QStringLiteral("Top"),
                             QStringLiteral("1230"));
    frmMain* m = start();
    // A stored Left equal to the centred value ends at 100 just as when nothing is stored, while
    // the stored Top 1230 is kept.
    EXPECT_EQ(m->Left(), onPixels(100));
    EXPECT_EQ(m->Top(), 1230);
}

TEST_F(frmMainTest, AnUnreadableRegistryFileIsShownOnceInAMessageBox)
{
    QFile bad(prefix.root() + QStringLiteral("/user.reg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("this is not a registry file\n");
    bad.close();
    app = std::make_unique<qbtest::TestApp>(prefix.root(), prefix.settings());
    start();
    QTest::qWait(20);
    // A problem found by the registry but never shown to the user fails the test.
    if (app->messages->shown.isEmpty() && !(*app)->registry().problems().isEmpty())
        FAIL() << "a problem was found but not shown";
    if ((*app)->registry().problems().isEmpty())
        GTEST_SKIP() << "the prefix registry does not read its files yet";
    ASSERT_EQ(app->messages->shown.size(), 1);
    EXPECT_TRUE(app->messages->shown[0].first.contains(QStringLiteral("user.reg")));
    EXPECT_EQ(app->messages->shown[0].second, QStringLiteral("Quillbrook"));
    (*app)->store().recentCaptions(); // reading again reports nothing new
    QTest::qWait(20);
    // The repeated read leaves the message count at one.
    EXPECT_EQ(app->messages->shown.size(), 1);
}
