// Quillbrook's two windows under openbox: frames placed where they were left, restart after
// restart; the first start; the thumbnail window following the main window's title-bar
// drag; names of miniatures over an inactive window; ending on a signal.
#include "grid/LargerView.h"
#include "grid/frmScroll.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/Twips.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/QuillbrookApp.h"
#include "mainwindow/frmMain.h"
#include "smallwindows/frmAbout.h"
#include "controls/buttonex/ButtonEx.h"
#include "tests/support/TempPrefix.h"
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }
QT_END_NAMESPACE

using namespace qb;

namespace qbtest {
extern std::string g_display;
}

namespace {

const QString kStationery = QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\Stationery");

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Both windows on screen, their frames where the window manager put them, and a few polls
// of the docking timer run.
bool startedAndSettled(frmMain* m)
{
    const auto onScreen = [](QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); };
    const bool ok = waitFor([&] {
        return onScreen(m) && onScreen(m->existingScrollForm()) && !m->placementPending()
               && !m->existingScrollForm()->placementPending();
    });
    QTest::qWait(500);
    return ok;
}

int px(double twips) { return int(std::nearbyint(twips / Screen::twipsPerPixelX())); }
// Device pixels of the X server, for xdotool.
QPoint device(QPoint p)
{
    const qreal r = QGuiApplication::primaryScreen()->devicePixelRatio();
    return {int(std::lround(p.x() * r)), int(std::lround(p.y() * r))};
}

struct Placement {
    QString left, top;
    bool operator==(const Placement&) const = default;
};
void PrintTo(const Placement& p, std::ostream* os) { *os << p.left.toStdString() << "," << p.top.toStdString(); }

class WindowManagerTest : public ::testing::Test {
protected:
    qbtest::TempPrefix dir;
    QString root() const { return dir.base() + QStringLiteral("/demo"); }
    void SetUp() override { ASSERT_TRUE(qbtest::copyDemoPrefix(root())); }

    std::unique_ptr<QuillbrookApp> newApp() const
    {
        QuillbrookApp::Options o;
        o.prefixRoot = root();
        o.settingsFolder = dir.settings();
        return std::make_unique<QuillbrookApp>(std::move(o));
    }
    QString stored(const char* section, const char* key) const
    {
        QSettings s(dir.settings() + QStringLiteral("/Quillbrook.ini"), QSettings::IniFormat);
        return s.value(QLatin1String(section) + QLatin1Char('/') + QLatin1String(key)).toString();
    }
    void store(const char* section, int left, int top) const
    {
        QSettings s(dir.settings() + QStringLiteral("/Quillbrook.ini"), QSettings::IniFormat);
        s.setValue(QLatin1String(section) + QStringLiteral("/Left"), left);
        s.setValue(QLatin1String(section) + QStringLiteral("/Top"), top);
    }
    Placement placement(const char* section) const { return {stored(section, "Left"), stored(section, "Top")}; }
};

} // namespace

// Nothing stored: the main window at Left 100 with its Top centred, the thumbnail window
// centred and not docked, at every dpi (this test also runs at 120 and 144). Then a drag of
// the main window's title bar: the thumbnail window follows while the drag runs, and stands
// against the main window's right edge at its end.
TEST_F(WindowManagerTest, FirstStartThenDockingFromTheFirstMove)
{
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    frmScroll* s = m->existingScrollForm();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    const QRect mf = m->outerRectPx();
    // Frames stand on the X server's pixels, which at 120 and 144 dpi are finer than the
    // toolkit's: the place and the seam are checked there.
    const QRect md = m->outerRectDevice(), sd = s->outerRectDevice();
    EXPECT_EQ(md.x(), int(std::nearbyint(100 / m->twipsPerDevicePixelX())));
    // Within a pixel: on some screens the centred Top falls on half a pixel.
    EXPECT_LE(std::abs(mf.y() - px(std::nearbyint(Screen::heightTwips() / 2 - m->ScaleHeight() / 2))), 1);
    EXPECT_EQ(md.width(), std::lround(m->width() * m->devicePixelRatioF()) + 2) << "openbox's frame: one pixel each side";
    EXPECT_LE(mf.right(), screen.right());

    // Centred on the screen, unless centred it would stand over the main window (a small
    // screen, or a high dpi): then beside the main window, on the screen.
    const QRect sf = s->outerRectPx();
    QRect centred = sf;
    centred.moveCenter(screen.center());
    EXPECT_LE(std::abs(sf.center().y() - screen.center().y()), 12); // centred from the client height
    if (!centred.intersects(mf)) {
        EXPECT_LE(std::abs(sf.center().x() - screen.center().x()), 2);
        EXPECT_NE(sf.x(), mf.right() + 1) << "docked before the main window moved";
    } else {
        EXPECT_EQ(sd.x(), md.right() + 1) << "beside the main window";
        EXPECT_FALSE(sd.intersects(md)) << "over the main window's buttons and close box";
        EXPECT_TRUE(screen.contains(sf)) << "off the screen";
    }
    // The demo prefix names a current stationery: its miniature wears its frame.
    EXPECT_GT(s->current(), 0);
    // QB_SCREENSHOT_DIR=docs keeps the screen as it stands, frames and all, for the README.
    if (const QString shots = qEnvironmentVariable("QB_SCREENSHOT_DIR"); !shots.isEmpty()) {
        waitFor([&] { return s->WebThumbCtl1(1) && s->WebThumbCtl1(6)->hasPicture(); }, 10000);
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).copy(QRect(0, std::max(0, mf.y() - 20), screen.width(), mf.height() + 60))
            .save(shots + (qEnvironmentVariable("QT_FONT_DPI", "96") == QLatin1String("96")
                               ? QStringLiteral("/first-start.png")
                               : QStringLiteral("/first-start-%1dpi-%2.png").arg(qEnvironmentVariable("QT_FONT_DPI"), qEnvironmentVariable("QB_XVFB_SCREEN"))));
    }

    if (QGuiApplication::primaryScreen()->devicePixelRatio() != 1.0)
        return; // the drag below is the same at every scale
    // Press on the title bar, move in steps that the 200 ms poll sees, release. Each step
    // stands for 0.2 s, so that a machine busy with other tests still sees several.
    const QPoint grab = device(mf.topLeft() + QPoint(60, 10));
    QStringList args{QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int i = 1; i <= 12; ++i)
        args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove")
             << QString::number(grab.x() + 15 * i) << QString::number(grab.y() + 5 * i);
    args << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess drag;
    drag.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(drag.waitForStarted());
    QSet<int> followedTo;
    while (drag.state() != QProcess::NotRunning) {
        QTest::qWait(20);
        const QRect now = m->outerRectPx(); // from the X server: the toolkit hears of it at the end
        if (now.x() != mf.x() && s->outerRectPx().x() == now.right() + 1 && now.x() != mf.x() + 180)
            followedTo << now.x();
    }
    ASSERT_EQ(drag.exitCode(), 0) << drag.readAllStandardError().toStdString();
    QTest::qWait(500);
    const QRect end = m->outerRectPx();
    EXPECT_EQ(end.topLeft(), mf.topLeft() + QPoint(180, 60));
    EXPECT_EQ(s->outerRectPx().topLeft(), QPoint(end.right() + 1, end.y()));
    EXPECT_FALSE(followedTo.isEmpty()) << "the thumbnail window stood still while the main window was dragged";
    m->close();
}

// The About window stands centred on the main window's frame, title bar and all, and, where
// that would take it off the screen, on the screen beside that place; Escape closes it.
TEST_F(WindowManagerTest, AboutCentredOnTheMainWindowsFrameKeptOnScreenClosedByEscape)
{
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    struct Seen {
        QRect about;
        bool closedByEscape = false;
    };
    const auto openAbout = [&]() {
        Seen seen;
        QTimer::singleShot(0, [&] {
            frmAbout* about = nullptr;
            waitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* a = qobject_cast<frmAbout*>(w); a && a->isVisible() && a->windowHandle()
                                                              && a->windowHandle()->isExposed() && !a->placementPending())
                        about = a;
                return about != nullptr;
            });
            if (!about)
                return;
            QTest::qWait(300); // the frame, as the window manager has put it
            seen.about = about->outerRectPx();
            QPointer<frmAbout> a = about;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about, Qt::Key_Escape);
            seen.closedByEscape = waitFor([&] { return !a || !a->isVisible(); });
            if (a && a->isVisible())
                a->close();
        });
        m->bAbout()->RaiseByName(QStringLiteral("Click")); // returns when the About window has closed
        return seen;
    };

    // In the middle of the screen: centred both ways on the main window's outer frame.
    m->setOuterRectPx(QRect(QPoint(screen.center().x() - m->outerRectPx().width() / 2, screen.top() + 100),
                            m->outerRectPx().size()));
    ASSERT_TRUE(waitFor([&] { return !m->placementPending(); }));
    QTest::qWait(300);
    const QRect mf = m->outerRectPx();
    Seen seen = openAbout();
    ASSERT_TRUE(seen.about.isValid());
    EXPECT_LE(std::abs(seen.about.center().x() - mf.center().x()), 1);
    EXPECT_LE(std::abs(seen.about.center().y() - mf.center().y()), 1) << "the title bars left out";
    EXPECT_TRUE(seen.closedByEscape);

    // Against the screen's left edge: as far left as the screen allows, still centred up and down.
    m->setOuterRectPx(QRect(QPoint(screen.left(), screen.top() + 100), m->outerRectPx().size()));
    ASSERT_TRUE(waitFor([&] { return !m->placementPending(); }));
    QTest::qWait(300);
    const QRect edge = m->outerRectPx();
    seen = openAbout();
    ASSERT_TRUE(seen.about.isValid());
    EXPECT_EQ(seen.about.left(), screen.left());
    EXPECT_LE(std::abs(seen.about.center().y() - edge.center().y()), 1);
    EXPECT_TRUE(screen.contains(seen.about));
    EXPECT_TRUE(seen.closedByEscape);
    m->close();
}

// Restart after restart, and after the thumbnail window is closed and opened again by a
// change of folder, both frames stand where they were stored, which does not change.
TEST_F(WindowManagerTest, FiveRestartsLeaveBothPlacementsUnchanged)
{
    store("frmMain", 1500, 1200);
    store("frmScroll", 9000, 3000);
    std::vector<std::pair<Placement, Placement>> seen;
    for (int run = 0; run < 6; ++run) {
        auto app = newApp();
        app->Main();
        frmMain* m = app->mainWindow();
        ASSERT_TRUE(startedAndSettled(m)) << run;
        EXPECT_EQ(m->outerRectPx().topLeft(), QPoint(px(1500), px(1200))) << run;
        EXPECT_EQ(m->existingScrollForm()->outerRectPx().topLeft(), QPoint(px(9000), px(3000))) << run;
        if (run == 3) {
            m->existingScrollForm()->close();
            m->Dir1()->setPath(QStringLiteral("C:\\"));
            ASSERT_TRUE(startedAndSettled(m));
            EXPECT_EQ(m->existingScrollForm()->outerRectPx().topLeft(), QPoint(px(9000), px(3000)));
        }
        m->close();
        QTest::qWait(50);
        seen.emplace_back(placement("frmMain"), placement("frmScroll"));
        EXPECT_EQ(seen.back(), seen.front()) << "run " << run << ": frmMain " << seen.back().first.left.toStdString()
                                             << "," << seen.back().first.top.toStdString();
    }
    EXPECT_EQ(seen.front().first, (Placement{QString::number(px(1500) * 15), QString::number(px(1200) * 15)}));
}

// A window left on a monitor that has gone since comes back centred; one that still shows
// a part of itself stays where it was.
TEST_F(WindowManagerTest, WindowStoredOffEveryScreenComesBackCentred)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const double far = (screen.width() + 400) * Screen::twipsPerPixelX();
    store("frmMain", 1500, 1200);
    store("frmScroll", int(far), 3000);
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    // As at a first start: centred, or beside the main window where centred it would stand
    // over it.
    const QRect back = m->existingScrollForm()->outerRectPx();
    EXPECT_FALSE(back.intersects(m->outerRectPx()));
    if (back.x() != m->outerRectPx().right() + 1)
        EXPECT_LE(std::abs(back.center().x() - screen.center().x()), 2);

    // Partly off the left edge: exactly there.
    m->existingScrollForm()->close();
    store("frmScroll", -1500, 3000);
    m->Dir1()->setPath(QStringLiteral("C:\\"));
    ASSERT_TRUE(startedAndSettled(m));
    EXPECT_EQ(m->existingScrollForm()->outerRectPx().topLeft(), QPoint(px(-1500), px(3000)));
    m->close();
}

// What a run under native Wayland used to leave: both windows at Left -45, Top -450 twips,
// title bars above the screen. They open as at a first start, on the screen and apart, and
// what is stored then puts both title bars on the screen.
TEST_F(WindowManagerTest, TitleBarsStoredAboveTheScreenOpenAsAtAFirstStart)
{
    store("frmMain", -45, -450);
    store("frmScroll", -45, -450);
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    frmScroll* s = m->existingScrollForm();
    // Beside the main window once the window manager has framed it.
    EXPECT_TRUE(waitFor([&] { return !s->outerRectDevice().intersects(m->outerRectDevice()); }))
        << "the thumbnail window over the main window";
    const QRect mf = m->outerRectPx(), sf = s->outerRectPx();
    EXPECT_EQ(m->outerRectDevice().x(), int(std::nearbyint(100 / m->twipsPerDevicePixelX())));
    EXPECT_TRUE(screen.contains(mf)) << "main window off the screen";
    EXPECT_GE(sf.top(), screen.top());
    m->close();
    QTest::qWait(50);
    for (const char* section : {"frmMain", "frmScroll"})
        EXPECT_GE(stored(section, "Top").toDouble(), 0) << section;
}

// Resting the pointer on a miniature names it also while the main window is the active one:
// the user should not have to click (which applies) to read a name.
TEST_F(WindowManagerTest, MiniatureNamesShowOverAnInactiveWindow)
{
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    m->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == m; }));
    WebThumbCtl* t = m->existingScrollForm()->WebThumbCtl1(2);
    ASSERT_TRUE(t);
    QCursor::setPos(t->mapToGlobal(t->rect().center()));
    QTest::qWait(50);
    QCursor::setPos(t->mapToGlobal(t->rect().center() + QPoint(3, 3)));
    EXPECT_TRUE(waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == t->toolTip(); }, 4000))
        << "no tool tip over the inactive thumbnail window";
    EXPECT_EQ(QApplication::activeWindow(), m);

    // Resting longer brings the larger view beside the window, still without activating it.
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(waitFor([&] { return s->largerView() && s->largerView()->isVisible(); }, 4000));
    // The screen has no room beside the centred window: the view stays on the screen, clear
    // of the miniature under the pointer.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(s->largerView()->geometry()));
    EXPECT_FALSE(s->largerView()->geometry().intersects(QRect(t->mapToGlobal(QPoint(0, 0)), t->size())));
    EXPECT_EQ(QApplication::activeWindow(), m);
    if (const QString shots = qEnvironmentVariable("QB_SCREENSHOT_DIR"); !shots.isEmpty()) {
        waitFor([&] { return s->largerView()->page()->hasPicture(); }, 10000);
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/larger-view.png"));
    }
    QCursor::setPos(QPoint(2, 2));
    EXPECT_TRUE(waitFor([&] { return !s->largerView()->isVisible(); }, 2000)) << "stays after the pointer left";
    m->close();
}

// The thumbnail window appears under a pointer that stays still: no larger view comes by
// itself; it comes once the pointer moves.
TEST_F(WindowManagerTest, LargerViewOnlyAfterThePointerMoves)
{
    // Where the first miniature of the centred thumbnail window will stand.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int clientW = px(frmScroll::kClientWidth), clientH = px(frmScroll::kClientHeight);
    QCursor::setPos(screen.center() - QPoint(clientW / 2, clientH / 2) + QPoint(px(1300), px(1700)));
    auto app = newApp();
    app->Main();
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(startedAndSettled(m));
    frmScroll* s = m->existingScrollForm();
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    ASSERT_TRUE(qobject_cast<WebThumbCtl*>(under)) << "the pointer is not over a miniature";
    QTest::qWait(2 * frmScroll::kRestMs + 500);
    EXPECT_TRUE(!s->largerView() || !s->largerView()->isVisible()) << "shown under a pointer that did not move";
    QCursor::setPos(QCursor::pos() + QPoint(3, 3));
    EXPECT_TRUE(waitFor([&] { return s->largerView() && s->largerView()->isVisible(); }, 5000));
    m->close();
}

// A logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) ends Quillbrook as its
// close box does: both placements are stored, and the process ends at once although the
// miniatures of a large folder are still being drawn.
TEST_F(WindowManagerTest, SignalsCloseTheWindowsAndStoreThePlacements)
{
    // Many pages in the shared stationery folder, so that renders are still queued when the
    // signal comes.
    const QDir stationery(root() + QStringLiteral("/drive_c/Program Files/Common Files/Microsoft Shared/Stationery"));
    const QStringList pages = stationery.entryList({QStringLiteral("*.htm")}, QDir::Files);
    ASSERT_FALSE(pages.isEmpty());
    for (int i = 0; i < 300; ++i)
        QFile::copy(stationery.filePath(pages[i % pages.size()]), stationery.filePath(QStringLiteral("%1.htm").arg(i)));

    const QString config = dir.base() + QStringLiteral("/xdg");
    const QString iniFile = config + QStringLiteral("/quillbrook/Quillbrook.ini");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLBROOK_PREFIX"), root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(qbtest::g_display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        QFile::remove(iniFile);
        {
            QSettings ini(iniFile, QSettings::IniFormat);
            ini.setValue(QStringLiteral("frmMain/Left"), 1500);
            ini.setValue(QStringLiteral("frmMain/Top"), 1200);
            ini.setValue(QStringLiteral("frmScroll/Left"), 9000);
            ini.setValue(QStringLiteral("frmScroll/Top"), 3000);
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QB_BINARY_DIR") + QStringLiteral("/app/quillbrook"), {});
        ASSERT_TRUE(p.waitForStarted());
        QProcess find;
        find.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(p.processId()),
                                               QStringLiteral("--name"), QStringLiteral("Click to set as stationery")});
        ASSERT_TRUE(find.waitForFinished(15000));
        QTest::qWait(400);
        ASSERT_EQ(p.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(10000)) << "signal " << sig;
        std::printf("signal %d: ended %lld ms after the signal\n", sig, clock.elapsed());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(p.exitCode(), 0) << sig;
        QSettings ini(iniFile, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("frmMain/Left")).toString(), QString::number(px(1500) * 15)) << sig;
        EXPECT_EQ(ini.value(QStringLiteral("frmScroll/Left")).toString(), QString::number(px(9000) * 15)) << sig;
        EXPECT_FALSE(ini.value(QStringLiteral("frmScroll/Width")).toString().isEmpty()) << sig;
    }
}

// A logout while something waits for the user: the box shown at start for a registry file
// cut short, or the About window. The program still ends, and both placements are stored.
// (How fast: bench/desktop/exit-latency.sh.)
TEST_F(WindowManagerTest, ASignalEndsItWhateverIsOpen)
{
    const QString config = dir.base() + QStringLiteral("/xdg");
    const QString iniFile = config + QStringLiteral("/quillbrook/Quillbrook.ini");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLBROOK_PREFIX"), root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(qbtest::g_display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const auto xdotool = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    };
    // A search fails when a window goes while it looks (the splash closes after two
    // seconds): it is made again.
    const auto find = [&](const QString& pid, const QString& title) {
        QString found;
        QElapsedTimer t;
        t.start();
        while ((found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                                 QStringLiteral("--name"), title})).isEmpty() && t.elapsed() < 20000)
            QTest::qWait(50);
        return found.section(QLatin1Char('\n'), 0, 0);
    };
    QFile userReg(root() + QStringLiteral("/user.reg"));
    ASSERT_TRUE(userReg.open(QIODevice::ReadOnly));
    const QByteArray whole = userReg.readAll();
    userReg.close();

    struct Case {
        const char* what;
        QByteArray userReg;
        QString waitingWindow; // the window that waits for the user, by its title
    } cases[] = {
        {"the box of a user.reg cut short", whole.left(700), QStringLiteral("^Quillbrook$")},
        {"the About window", whole, QStringLiteral("^About Quillbrook$")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(userReg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        userReg.write(c.userReg);
        userReg.close();
        QFile::remove(iniFile);
        {
            QSettings ini(iniFile, QSettings::IniFormat);
            ini.setValue(QStringLiteral("frmMain/Left"), 1500);
            ini.setValue(QStringLiteral("frmMain/Top"), 1200);
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QB_BINARY_DIR") + QStringLiteral("/app/quillbrook"), {});
        ASSERT_TRUE(p.waitForStarted());
        const QString pid = QString::number(p.processId());
        const QString main = find(pid, QStringLiteral("Quillbrook v\\."));
        ASSERT_FALSE(main.isEmpty()) << c.what;
        if (c.userReg == whole) {
            // The About button, in the main window's client area (twips 3000, 5280; 825 x 465).
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(px(3000 + 412)),
                     QString::number(px(5280 + 232)), QStringLiteral("click"), QStringLiteral("1")});
        }
        ASSERT_FALSE(find(pid, c.waitingWindow).isEmpty()) << c.what;
        QTest::qWait(300);
        ASSERT_EQ(p.state(), QProcess::Running) << c.what;
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000)) << c.what << ": still running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), 0) << c.what;
        QSettings ini(iniFile, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("frmMain/Left")).toString(), QString::number(px(1500) * 15)) << c.what;
        EXPECT_FALSE(ini.value(QStringLiteral("frmScroll/Width")).toString().isEmpty()) << c.what;
    }
}
