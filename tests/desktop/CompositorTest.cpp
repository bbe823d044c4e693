// Quillbrook in Wayland sessions, run as a user runs it, under compositors the tests start
// themselves: GNOME's (mutter) and the reference one (weston), headless, with XWayland or
// without. With XWayland Quillbrook runs on X11: under mutter the thumbnail window docks and
// both windows come back exactly over restarts; under weston, which does not move windows
// once they are mapped, they at least keep clear of the main window's buttons and do not
// creep. With Wayland alone it says what does not work and stores no place; and a place
// stored by such a run opens on the screen.
#include "tests/desktop/Compositor.h"
#include "tests/desktop/ProgramOnDisplay.h"
#include "tests/support/TempPrefix.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }
QT_END_NAMESPACE

using namespace qbtest;

namespace {

const QRect kScreen(0, 0, 1280, 1024);

class CompositorTest : public ::testing::Test {
protected:
    TempPrefix dir;
    QString prefix() const { return dir.base() + QStringLiteral("/demo"); }
    QString config() const { return dir.base() + QStringLiteral("/config"); }
    void SetUp() override { ASSERT_TRUE(copyDemoPrefix(prefix())); }

    QProcessEnvironment environment(const Compositor& c) const
    {
        QProcessEnvironment env = c.sessionEnvironment();
        env.insert(QStringLiteral("QUILLBROOK_PREFIX"), prefix());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        return env;
    }
    void store(const char* section, int left, int top) const
    {
        QSettings s(config() + QStringLiteral("/quillbrook/Quillbrook.ini"), QSettings::IniFormat);
        s.setValue(QLatin1String(section) + QStringLiteral("/Left"), left);
        s.setValue(QLatin1String(section) + QStringLiteral("/Top"), top);
    }
    QString stored(const char* section, const char* key) const
    {
        return storedValue(config(), QLatin1String(section) + QLatin1Char('/') + QLatin1String(key));
    }
    // Every stored place puts the window's title bar on the screen.
    void expectStoredOnScreen() const
    {
        for (const char* section : {"frmMain", "frmScroll"}) {
            const QString left = stored(section, "Left"), top = stored(section, "Top");
            if (left.isEmpty() && top.isEmpty())
                continue;
            EXPECT_GE(top.toDouble(), 0) << section;
            EXPECT_LT(top.toDouble() / 15, kScreen.height()) << section;
            EXPECT_LT(left.toDouble() / 15, kScreen.width()) << section;
        }
    }
};

// The main window's About and Exit buttons, in screen pixels: below the client area's top
// (twips 3000, 5280 to 3825, 6345).
QRect buttonsOf(const QRect& mainClient) { return QRect(mainClient.topLeft() + QPoint(200, 352), QSize(55, 71)); }

} // namespace

TEST_F(CompositorTest, MutterXWaylandDocksAndRestoresWithoutCreep)
{
    Compositor mutter(Compositor::Kind::Mutter, true);
    if (!mutter.problem().isEmpty())
        GTEST_SKIP() << mutter.problem().toStdString();
    XServer x(mutter.xDisplay(), mutter.xAuthority());
    ASSERT_TRUE(x.ok());
    Frames docked;
    {
        ProgramOnDisplay p(environment(mutter));
        ASSERT_TRUE(p.settled(x)) << p.errorOutput().toStdString();
        EXPECT_FALSE(p.errorOutput().contains(QStringLiteral("native Wayland"))) << "not on XWayland";
        p.xdotool({QStringLiteral("windowmove"), QString::number(p.mainWindow()), QStringLiteral("160"), QStringLiteral("120")});
        ASSERT_TRUE(p.settled(x));
        docked = p.frames(x);
        EXPECT_EQ(docked.scroll.topLeft(), QPoint(docked.main.right() + 1, docked.main.top()))
            << "main " << ::testing::PrintToString(docked.main);
        ASSERT_TRUE(p.stop());
    }
    for (int restart = 1; restart <= 2; ++restart) {
        ProgramOnDisplay p(environment(mutter));
        ASSERT_TRUE(p.settled(x)) << restart;
        const Frames now = p.frames(x);
        EXPECT_EQ(now.main.topLeft(), docked.main.topLeft()) << "restart " << restart;
        EXPECT_EQ(now.scroll.topLeft(), docked.scroll.topLeft()) << "restart " << restart;
        ASSERT_TRUE(p.stop());
    }
    expectStoredOnScreen();
}

// The values a run under native Wayland used to store: both title bars above the screen.
TEST_F(CompositorTest, MutterXWaylandOpensAPlaceStoredUnderNativeWaylandOnTheScreen)
{
    Compositor mutter(Compositor::Kind::Mutter, true);
    if (!mutter.problem().isEmpty())
        GTEST_SKIP() << mutter.problem().toStdString();
    XServer x(mutter.xDisplay(), mutter.xAuthority());
    ASSERT_TRUE(x.ok());
    store("frmMain", -45, -450);
    store("frmScroll", -45, -450);
    ProgramOnDisplay p(environment(mutter));
    ASSERT_TRUE(p.settled(x)) << p.errorOutput().toStdString();
    const Frames f = p.frames(x);
    EXPECT_TRUE(kScreen.contains(f.main)) << ::testing::PrintToString(f.main);
    EXPECT_GE(f.scroll.top(), 0);
    EXPECT_FALSE(f.scroll.intersects(f.main)) << ::testing::PrintToString(f.scroll);
    ASSERT_TRUE(p.stop());
    expectStoredOnScreen();
}

TEST_F(CompositorTest, WestonXWaylandKeepsTheButtonsClearAndDoesNotCreep)
{
    Compositor weston(Compositor::Kind::Weston, true);
    if (!weston.problem().isEmpty())
        GTEST_SKIP() << weston.problem().toStdString();
    XServer x(weston.xDisplay(), weston.xAuthority());
    ASSERT_TRUE(x.ok());
    std::optional<Frames> first;
    for (int run = 0; run < 3; ++run) {
        ProgramOnDisplay p(environment(weston));
        ASSERT_TRUE(p.settled(x)) << run << ": " << p.errorOutput().toStdString();
        const Frames now = p.frames(x);
        const QRect buttons = buttonsOf(x.clientOf(p.mainWindow()).value_or(QRect()));
        EXPECT_FALSE(now.scroll.intersects(buttons))
            << "run " << run << ": thumbnails " << ::testing::PrintToString(now.scroll) << " over the buttons "
            << ::testing::PrintToString(buttons);
        if (first) {
            EXPECT_EQ(now.main.topLeft(), first->main.topLeft()) << "run " << run;
            EXPECT_EQ(now.scroll.topLeft(), first->scroll.topLeft()) << "run " << run;
        } else {
            first = now;
        }
        ASSERT_TRUE(p.stop());
        expectStoredOnScreen();
    }
}

// Wayland alone: Quillbrook runs natively, says once what does not work there, and stores
// no place: a good one stored before stays as it was.
TEST_F(CompositorTest, NativeWaylandSaysSoAndStoresNoPlace)
{
    Compositor weston(Compositor::Kind::Weston, false);
    if (!weston.problem().isEmpty())
        GTEST_SKIP() << weston.problem().toStdString();
    store("frmMain", 1500, 1200);
    ProgramOnDisplay p(environment(weston));
    QElapsedTimer t;
    t.start();
    while (p.running() && !p.errorOutput().contains(QStringLiteral("native Wayland")) && t.elapsed() < 20000)
        QThread::msleep(100);
    if (!p.running() && p.errorOutput().contains(QStringLiteral("wayland"), Qt::CaseInsensitive))
        GTEST_SKIP() << "the toolkit's Wayland platform does not start here: " << p.errorOutput().toStdString();
    ASSERT_TRUE(p.running()) << p.errorOutput().toStdString();
    EXPECT_EQ(p.errorOutput().count(QStringLiteral("native Wayland")), 1) << p.errorOutput().toStdString();
    QThread::msleep(3000); // both windows shown, the first folder read
    ASSERT_TRUE(p.stop());
    EXPECT_EQ(stored("frmMain", "Left"), QStringLiteral("1500"));
    EXPECT_EQ(stored("frmMain", "Top"), QStringLiteral("1200"));
    EXPECT_TRUE(stored("frmScroll", "Left").isEmpty());
    EXPECT_TRUE(stored("frmScroll", "Top").isEmpty());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
