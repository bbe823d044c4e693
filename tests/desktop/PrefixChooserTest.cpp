// The prefix at start, under openbox: with two prefixes holding Outlook Express the chooser
// comes up, the pick is what Quillbrook opens and is remembered at the next start; a signal
// closes the chooser as its close box does; with none found the main window says so.
#include "mainwindow/PrefixStart.h"
#include "mainwindow/QuillbrookApp.h"
#include "mainwindow/frmMain.h"
#include "platform/settings/SettingsStore.h"
#include "smallwindows/frmChoosePrefix.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Waiting.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace qb;

namespace {

using qbtest::waitUntil;

bool exposed(QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

class PrefixAtStart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString settingsFolder() const { return dir.path() + QStringLiteral("/config"); }
    QString own() const { return dir.path() + QStringLiteral("/own"); }
    PrefixSearchPlaces places() const { return {{}, {}, {}, home()}; }

    // A copy of the demo prefix (one identity with Outlook Express 6.0) in a manager's folder.
    QString bottle(const QString& relative)
    {
        const QString to = home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(qbtest::copyDemoPrefix(to));
        return QFileInfo(to).canonicalFilePath();
    }

    // Runs startPrefix while `user` acts on each modal window that comes up.
    StartPrefix start(const PrefixOptions& options, const std::function<void(QWidget*)>& user, int* modals = nullptr)
    {
        IniSettingsStore settings(settingsFolder());
        QTimer watch;
        QWidget* seen = nullptr;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!exposed(w) || w == seen)
                return;
            seen = w;
            if (modals)
                ++*modals;
            user(w);
        });
        watch.start(20);
        // A chooser that never came to the screen fails the test rather than hanging it.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            ADD_FAILURE() << "no chooser on the screen within 60 s";
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        giveUp.start(60000);
        return startPrefix(options, places(), own(), settings);
    }
};

} // namespace

TEST_F(PrefixAtStart, TwoFoundTheChooserAsksThePickIsUsedAndRememberedAtTheNextStart)
{
    const QString a = bottle(QStringLiteral(".local/share/bottles/bottles/Office"));
    const QString b = bottle(QStringLiteral(".PlayOnLinux/wineprefix/Outlook Express"));

    QStringList offered;
    int modals = 0;
    StartPrefix s = start({}, [&](QWidget* w) {
        auto* chooser = qobject_cast<frmChoosePrefix*>(w);
        ASSERT_TRUE(chooser);
        if (const QString shots = qEnvironmentVariable("QB_SCREENSHOTS"); !shots.isEmpty())
            chooser->grab().save(shots + QStringLiteral("/prefix-chooser.png"));
        for (int i = 0; i < chooser->list()->count(); ++i)
            offered << chooser->list()->item(i)->data(Qt::UserRole).toString();
        // As the user does it: the second line, then Enter.
        QTest::keyClick(chooser->list(), Qt::Key_Down);
        QTest::keyClick(chooser->list(), Qt::Key_Return);
    }, &modals);
    EXPECT_EQ(modals, 1);
    ASSERT_EQ(offered.size(), 2);
    EXPECT_TRUE(offered.contains(a) && offered.contains(b));
    ASSERT_TRUE(s.root);
    EXPECT_EQ(*s.root, offered[1]);
    EXPECT_FALSE(s.noMailFound);
    const QString picked = *s.root;
    QSettings ini(settingsFolder() + QStringLiteral("/Quillbrook.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Prefix/Chosen")).toString(), picked);

    {
        // Quillbrook opens the pick: its registry is the one read.
        QuillbrookApp::Options o;
        o.prefixRoot = picked;
        o.settingsFolder = settingsFolder();
        QuillbrookApp app(std::move(o));
        EXPECT_EQ(app.prefix().root(), picked);
        EXPECT_TRUE(app.store().recentCaptions().has_value());
    }

    // The next start asks nothing and takes the same prefix.
    modals = 0;
    s = start({}, [](QWidget* w) { w->close(); }, &modals);
    QTest::qWait(300);
    EXPECT_EQ(modals, 0);
    ASSERT_TRUE(s.root);
    EXPECT_EQ(*s.root, picked);

    // --choose-prefix asks again, with the last pick selected; the other one is now taken.
    PrefixOptions again;
    again.chooseAgain = true;
    QString selectedFirst;
    s = start(again, [&](QWidget* w) {
        auto* chooser = qobject_cast<frmChoosePrefix*>(w);
        ASSERT_TRUE(chooser);
        selectedFirst = chooser->chosen();
        chooser->list()->setCurrentRow(0);
        QTest::keyClick(chooser->list(), Qt::Key_Return);
    });
    EXPECT_EQ(selectedFirst, picked);
    ASSERT_TRUE(s.root);
    EXPECT_EQ(*s.root, offered[0]);
    QSettings after(settingsFolder() + QStringLiteral("/Quillbrook.ini"), QSettings::IniFormat);
    EXPECT_EQ(after.value(QStringLiteral("Prefix/Chosen")).toString(), offered[0]);
}

// Closing the chooser, by its close box or by a signal from outside, starts nothing and
// remembers nothing.
TEST_F(PrefixAtStart, TheChooserClosedOrEndedBySignalStartsNothing)
{
    bottle(QStringLiteral(".local/share/bottles/bottles/Office"));
    bottle(QStringLiteral(".cxoffice/Mail"));
    const std::function<void(QWidget*)> ways[] = {
        [](QWidget* w) { w->close(); },
        [](QWidget*) { ::raise(SIGTERM); },
    };
    for (const auto& way : ways) {
        const StartPrefix s = start({}, way);
        EXPECT_FALSE(s.root);
        EXPECT_EQ(s.exitCode, 0);
        EXPECT_FALSE(QFile::exists(settingsFolder() + QStringLiteral("/Quillbrook.ini")));
    }
}

TEST_F(PrefixAtStart, NoneFoundQuillbrookOpensItsOwnAndTheMainWindowSaysSo)
{
    // A prefix without Outlook Express is no candidate.
    const QString other = bottle(QStringLiteral(".local/share/bottles/bottles/Games"));
    QFile::remove(other + QStringLiteral("/user.reg"));
    QFile blank(other + QStringLiteral("/user.reg"));
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
    blank.write("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n");
    blank.close();

    int modals = 0;
    const StartPrefix s = start({}, [](QWidget* w) { w->close(); }, &modals);
    EXPECT_EQ(modals, 0);
    ASSERT_TRUE(s.root);
    EXPECT_EQ(*s.root, own());
    EXPECT_TRUE(s.noMailFound);

    QuillbrookApp::Options o;
    o.prefixRoot = *s.root;
    o.settingsFolder = settingsFolder();
    o.noMailPrefix = s.noMailFound;
    QuillbrookApp app(std::move(o));
    ASSERT_FALSE(app.error());
    app.Main();
    frmMain* m = app.mainWindow();
    ASSERT_TRUE(m);
    ASSERT_TRUE(waitUntil([&] { return exposed(m); }));
    QLabel* notice = m->lblNoPrefix();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("No Wine prefix with Outlook Express was found")));
    if (const QString shots = qEnvironmentVariable("QB_SCREENSHOTS"); !shots.isEmpty())
        m->grab().save(shots + QStringLiteral("/no-prefix-found.png"));
    // Seen on the screen: the label's place holds dark text pixels.
    const QImage shot = m->grab(notice->geometry()).toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
    app.closeWindows();
}
