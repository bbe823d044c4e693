// Quillbrook on a real X server with a real window manager: Xvfb on a display of its own
// and openbox, both started here and stopped at the end, so that the run needs no display
// of the machine's. Start with the splash above everything, cut to its arrow and gone after
// two seconds; About opened modally from its button and closed with its Exit button; the
// links reaching the shell; a stationery applied by a click afterwards.
//
// With QB_SCREENSHOTS naming a folder, the run also leaves pictures of the splash over a
// desktop, the main window and the About window there.
#include "grid/frmScroll.h"
#include "controls/buttonex/ButtonEx.h"
#include "platform/forms/FormLabel.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "mainwindow/frmMain.h"
#include "tests/mainwindow/ShellTestSupport.h"
#include "smallwindows/frmAbout.h"
#include "smallwindows/frmSplash.h"
#include "smallwindows/mWebLink.h"
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qb;

namespace {

// ---- The X session --------------------------------------------------------------------

// Runs argv in a process group of its own; it inherits our open descriptors.
pid_t spawn(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // Ends with the test, however the test ends (a timeout kills it outright).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Quiet: only the test's own output.
        if (FILE* null = std::fopen("/dev/null", "w")) {
            ::dup2(::fileno(null), 1);
            ::dup2(::fileno(null), 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(100 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QString xprop(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Xvfb picks a free display and writes its number to a pipe; openbox runs on it until the
// session ends.
struct XSession {
    pid_t xvfb = -1, wm = -1;
    QString error;

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return fail("no pipe");
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x640x24", "-nolisten", "tcp",
                      "-noreset"});
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return fail("Xvfb did not start (is the xvfb package installed?)");
        qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
        qputenv("QT_QPA_PLATFORM", "xcb");

        wm = spawn({"openbox", "--sm-disable"});
        // The window manager is up once it names itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains(QLatin1String("window id")))
                return true;
            ::usleep(100 * 1000);
        }
        return fail("openbox did not start (are the openbox and x11-utils packages installed?)");
    }
    bool fail(const char* why)
    {
        error = QString::fromLatin1(why);
        return false;
    }
    ~XSession()
    {
        stop(wm);
        stop(xvfb);
    }
};

XSession* session = nullptr;

// ---- Helpers --------------------------------------------------------------------------

QString windowProperty(QWidget* w, const char* name)
{
    return xprop({QStringLiteral("-id"), QString::number(w->winId()), QLatin1String(name)});
}

QImage screenShot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void save(const QImage& shot, const QRect& area, const char* name)
{
    const QString dir = qEnvironmentVariable("QB_SCREENSHOTS");
    if (!dir.isEmpty())
        shot.copy(area).save(dir + QLatin1Char('/') + QLatin1String(name));
}

// A click the way the window system delivers one: a window blocked by a modal one misses it.
void clickThroughWindow(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    QWidget* top = w->window();
    // The real pointer goes there too: controls that track hovering ask the X server.
    QCursor::setPos(w->mapToGlobal(at));
    QTest::qWait(50);
    QTest::mouseMove(top->windowHandle(), w->mapTo(top, at));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
}

// A desktop behind the program's windows: a full-screen gradient kept at the bottom.
class Desktop : public QWidget {
public:
    Desktop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint)
    {
        setAttribute(Qt::WA_QuitOnClose, false);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(46, 92, 138));
        g.setColorAt(1, QColor(22, 48, 84));
        p.fillRect(rect(), g);
    }
};

bool isLightBlue(QRgb c) { return qRed(c) == 211 && qGreen(c) == 234 && qBlue(c) == 253; }

} // namespace

TEST(DesktopEndToEnd, SplashAboutLinksAndAnApply)
{
    ASSERT_TRUE(session && session->error.isEmpty()) << (session ? session->error.toStdString() : "no session");

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/prefix");
    ASSERT_TRUE(qbtest::copyDemoPrefix(root));
    qbtest::TestApp app(root, dir.path() + QStringLiteral("/settings"));

    Desktop desktop;
    desktop.show();
    const bool desktopShown = QTest::qWaitForWindowExposed(&desktop); // scenery for the pictures
    const QImage bare = desktop.grab().toImage();

    // Start: the splash is on the screen before Main goes on, above everything, cut to its
    // arrow: its corners show the desktop, its middle the arrow.
    QElapsedTimer sinceStart;
    sinceStart.start();
    app->Main();
    QPointer<frmSplash> splash = app->splashWindow();
    ASSERT_TRUE(splash);
    ASSERT_TRUE(splash->isVisible());
    frmMain* m = app->mainWindow();
    ASSERT_TRUE(m);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    QTest::qWait(100); // let the window manager stack the windows
    ASSERT_TRUE(splash) << "closed too early";

    const QRect splashArea = splash->geometry();
    QImage shot = screenShot();
    const QImage picture = splash->picture();
    int arrow = 0, cut = 0;
    for (int y = 0; y < splashArea.height(); y += 3)
        for (int x = 0; x < splashArea.width(); x += 3) {
            const QRgb onScreen = shot.pixel(splashArea.topLeft() + QPoint(x, y));
            if (isLightBlue(picture.pixel(x, y))) {
                ++cut;
                EXPECT_FALSE(isLightBlue(onScreen)) << "cut-away pixel shown at " << x << "," << y;
            } else {
                ++arrow;
                EXPECT_EQ(onScreen, picture.pixel(x, y)) << "arrow pixel covered at " << x << "," << y;
            }
        }
    EXPECT_GT(arrow, 500);
    EXPECT_GT(cut, 500);
    // Where nothing else is, the desktop shows through the cut-away corner.
    const QPoint corner = splashArea.topLeft();
    if (desktopShown && !m->frameGeometry().contains(corner) && !m->existingScrollForm()->frameGeometry().contains(corner)) {
        EXPECT_EQ(shot.pixel(corner), bare.pixel(corner));
    }
    EXPECT_TRUE(windowProperty(splash, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(windowProperty(splash, "_NET_WM_WINDOW_TYPE").contains(QLatin1String("_NET_WM_WINDOW_TYPE_SPLASH")));
    save(shot, shot.rect(), "splash.png");

    // Gone by itself after two seconds, and nothing of it left on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(!splash, 10000);
    EXPECT_GE(sinceStart.elapsed(), 1900);
    QTest::qWait(200);
    shot = screenShot();
    for (int y = 0; y < splashArea.height(); y += 2)
        for (int x = 0; x < splashArea.width(); x += 2)
            ASSERT_FALSE(isLightBlue(shot.pixel(splashArea.topLeft() + QPoint(x, y)))) << x << "," << y;
    save(shot, m->frameGeometry(), "main-window.png");

    // About, from its skinned button: modal, owned by the main window, closed by its Exit.
    QPointer<frmAbout> about;
    bool opened = false, exposed = false, ownedAndModal = false, mainBlocked = false;
    QString state;
    // The click lets events run before the window opens: look for it until it is there.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        if (!about)
            return;
        poll.stop();
        opened = true;
        // Whatever fails below, the window closes and the test goes on.
        QTimer::singleShot(20000, about, &QWidget::close);
        exposed = QTest::qWaitForWindowExposed(about);
        QTest::qWait(300);
        ownedAndModal = about->windowHandle()->transientParent() == m->windowHandle()
                        && about->windowModality() == Qt::ApplicationModal;
        state = windowProperty(about, "_NET_WM_STATE");
        clickThroughWindow(m->bExit());
        mainBlocked = m->isVisible();
        const QImage withAbout = screenShot();
        save(withAbout, about->frameGeometry().united(m->frameGeometry()), "about-window.png");
        clickThroughWindow(about->lblWebLink(), QPoint(3, 3));
        clickThroughWindow(about->bExit());
    });
    poll.start();
    clickThroughWindow(m->bAbout());
    poll.stop();
    ASSERT_TRUE(opened) << "no modal About window";
    EXPECT_TRUE(exposed);
    EXPECT_TRUE(ownedAndModal);
    EXPECT_TRUE(state.contains(QLatin1String("_NET_WM_STATE_MODAL"))) << state.toStdString();
    EXPECT_TRUE(mainBlocked);
    EXPECT_TRUE(!about || !about->isVisible()); // closed, and deleted once events ran
    EXPECT_TRUE(m->isVisible());

    // The links reach the shell.
    clickThroughWindow(m->lblWebHelp(), QPoint(3, 3));
    const QString site = kDefaultMakerSite;
    EXPECT_EQ(app.shell->opened,
              (QStringList{site + QStringLiteral("/home.html?Stat"), site + QStringLiteral("/StationeryHelp.html")}));

    // A stationery is still applied by a click.
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s && s->thumbCount() >= 2);
    const QString name = s->WebThumbCtl1(2)->toolTip();
    clickThroughWindow(s->WebThumbCtl1(2), QPoint(40, 60));
    EXPECT_EQ(app.shell->beeps, 1);
    EXPECT_EQ(m->Label1(0)->Caption(), QStringLiteral("1. ") + name.left(name.lastIndexOf(QLatin1Char('.'))));
    QFile user(root + QStringLiteral("/user.reg"));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    const QByteArray reg = user.readAll().replace("\\\n  ", "");
    EXPECT_TRUE(reg.contains("\"Stationery Name\"=hex:" + name.toLatin1().toHex(','))) << name.toStdString();

    // Exit ends it.
    clickThroughWindow(m->bExit());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_TRUE(app.messages->shown.isEmpty());
}

int main(int argc, char** argv)
{
    XSession x;
    session = &x;
    if (x.start()) {
        QApplication qapp(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    // Without an X session the one test reports why.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
