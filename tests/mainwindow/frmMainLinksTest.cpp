// The main window's links, its About button, and the splash window at start.
#include "controls/buttonex/ButtonEx.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "tests/support/TempPrefix.h"
#include "helpers/mGlobalFunctions.h"
#include "smallwindows/frmAbout.h"
#include "smallwindows/frmSplash.h"
#include "smallwindows/mGetRandomLabel.h"
#include "smallwindows/mWebLink.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Colours compared by exact RGB: blue is how a link stands at rest, red how it stands while the
// pointer has been over it.
const QColor kBlue(0, 0, 255), kRed(255, 0, 0);

// Each test gets a fresh temporary prefix and a started application whose main window is already
// on screen, so mouse events go to real widgets.
class frmMainLinks : public ::testing::Test {
protected:
    qbtest::TempPrefix prefix;
    std::unique_ptr<qbtest::TestApp> app;
    frmMain* m = nullptr;

    void SetUp() override
    {
        app = std::make_unique<qbtest::TestApp>(prefix.root(), prefix.settings());
        (*app)->Main();
        m = (*app)->mainWindow();
        ASSERT_TRUE(m);
        // Mouse events sent through the window handle reach only a window that has been exposed,
        // so the tests wait for it here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    }
    // The application goes down here, before the fixture's members are destroyed, while the
    // temporary prefix it uses still exists.
    void TearDown() override { app.reset(); }

    // Maps a point inside w into the main window and moves the pointer over the main window's
    // handle, as the window system would; the default (2, 2) lies just inside the control's
    // corner.
    void moveTo(QWidget* w, QPoint p = QPoint(2, 2)) { QTest::mouseMove(m->windowHandle(), w->mapTo(m, p)); }
    // A point of the window where no control lies.
    QPoint bare() const { return QPoint(m->width() - 3, m->toPixelsY(1000)); }
};

} // namespace

TEST_F(frmMainLinks, SplashIsShownFirstAboveEverything)
{
    // The splash window is still up once Main has returned, and it is kept above other windows.
    frmSplash* splash = (*app)->splashWindow();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(frmMainLinks, HoverTurnsALinkRedUntilThePointerCrossesTheBareWindow)
{
    // The bare point must really hold no control, or the last check in this test would prove
    // nothing.
    ASSERT_EQ(m->childAt(bare()), nullptr);
    EXPECT_EQ(m->lblWebLink()->ForeColor(), kBlue);
    EXPECT_EQ(m->lblWebHelp()->ForeColor(), kBlue);

    moveTo(m->lblWebLink());
    EXPECT_EQ(m->lblWebLink()->ForeColor(), kRed);
    moveTo(m->Label1(3));       // another control: no change
    moveTo(m->lblWebHelp());    // both red at once
    // Over the folder list, a third control, the links still keep their red.
    moveTo(m->Dir1(), QPoint(20, 20));
    EXPECT_EQ(m->lblWebLink()->ForeColor(), kRed);
    EXPECT_EQ(m->lblWebHelp()->ForeColor(), kRed);

    // Only a move over the window itself, off every control, turns both links back to blue.
    QTest::mouseMove(m->windowHandle(), bare());
    EXPECT_EQ(m->lblWebLink()->ForeColor(), kBlue);
    EXPECT_EQ(m->lblWebHelp()->ForeColor(), kBlue);
}

TEST_F(frmMainLinks, ClicksOpenTheMakersPages)
{
    EXPECT_EQ(m->lblWebHelp()->Caption(), QStringLiteral("Help"));
    EXPECT_EQ(m->lblWebLink()->toolTip(), m->lblWebLink()->Caption());
    EXPECT_TRUE(PromoTexts().contains(m->lblWebLink()->Caption()));

    QTest::mouseClick(m->lblWebHelp(), Qt::LeftButton, {}, QPoint(3, 3));
    (*app)->settings().write(kAppTitle, QStringLiteral("Links"), QStringLiteral("Site"), QStringLiteral("http://mirror.example.net"));
    QTest::mouseClick(m->lblWebLink(), Qt::LeftButton, {}, QPoint(3, 3));
    // Pressed on the link but let go elsewhere: no click.
    QTest::mousePress(m->lblWebLink(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(m->lblWebLink(), Qt::LeftButton, {}, QPoint(-20, -20));
    // Exactly two pages in click order: the help page on the default site, then the home page on
    // the site from the settings; the press released at (-20, -20) adds none.
    EXPECT_EQ(app->shell->opened, (QStringList{kDefaultMakerSite + QStringLiteral("/StationeryHelp.html"),
                                               QStringLiteral("http://mirror.example.net/home.html?Stat")}));
}

TEST_F(frmMainLinks, EveryPromotionalTextFitsTheWindow)
{
    // Each promotional text is tried in turn: the label's right edge stays inside the window and
    // its width is no less than its size hint, so no text is clipped.
    for (const QString& text : PromoTexts()) {
        m->lblWebLink()->setCaption(text);
        EXPECT_LE(m->lblWebLink()->geometry().right(), m->width() - 1) << text.toStdString();
        EXPECT_GE(m->lblWebLink()->width(), m->lblWebLink()->sizeHint().width());
    }
}

TEST_F(frmMainLinks, AboutOpensModalOwnedByTheMainWindowAndExitClosesIt)
{
    QPointer<frmAbout> seen;
    bool mainExitIgnored = false;
    // The single shot runs inside the modal loop that the About click starts, because mouseClick
    // on bAbout does not return until that window closes.
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        // The main window takes no input meanwhile (a click through the window system).
        QTest::mouseClick(m->windowHandle(), Qt::LeftButton, {}, m->bExit()->geometry().center());
        // The main window still shown after its Exit button was clicked means the click was
        // blocked by the modal window.
        mainExitIgnored = m->isVisible();
        // Clicking About's own Exit ends its modal loop, and only then does the click on bAbout
        // return.
        QTest::mouseClick(seen->bExit(), Qt::LeftButton, {}, seen->bExit()->rect().center());
    });
    QTest::mouseClick(m->bAbout(), Qt::LeftButton, {}, m->bAbout()->rect().center());
    // Back here only once the About window has closed.
    ASSERT_TRUE(seen) << "no modal About window";
    EXPECT_FALSE(seen->isVisible());
    EXPECT_TRUE(mainExitIgnored);
    EXPECT_TRUE(m->isVisible());
    // Flushing deferred deletes shows the closed About window was scheduled for deletion rather
    // than kept.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(seen); // deleted after closing: the next opening draws a new text
}
