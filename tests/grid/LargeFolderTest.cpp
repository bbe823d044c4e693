// A folder of 100,000 stationery files opened through the main window: the grid keeps
// controls for the rows in view and a screenful around them only, End reaches the last row
// while the folder still fills and after, and SIGTERM still ends the program.
#include "controls/webthumb/WebThumbCtl.h"
#include "grid/StationeryModel.h"
#include "grid/frmScroll.h"
#include "mainwindow/QuillbrookApp.h"
#include "mainwindow/frmMain.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qb;

namespace {

constexpr int kFiles = 100000;

struct SilentMessages : MessageBoxes {
    void show(QWidget*, const QString&, const QString&) override {}
};

// Every control of the grid stands at its miniature's place and shows that file.
void expectControlsInPlace(frmScroll* s)
{
    for (int k = 1; k <= s->thumbCount(); ++k) {
        const WebThumbCtl* t = s->WebThumbCtl1(k);
        if (!t)
            continue;
        ASSERT_EQ(twips::geometry(t), s->thumbPlace(k)) << k;
        ASSERT_EQ(t->toolTip(), s->model().name(k - 1)) << k;
    }
}

// The last miniature has its control, a margin above the bottom of the window.
void expectLastRowShown(frmScroll* s)
{
    const int n = s->thumbCount();
    ASSERT_TRUE(s->WebThumbCtl1(n)) << n;
    EXPECT_TRUE(s->WebThumbCtl1(n)->isVisible());
    EXPECT_NEAR(s->thumbPlace(n).bottom(), s->ScaleHeight() - 100, 1) << n;
    EXPECT_EQ(s->VScroll1()->Value(), s->VScroll1()->Max());
}

} // namespace

TEST(LargeFolder, HundredThousandFilesKeepFewControlsReachTheEndAndEndOnSigterm)
{
    QTemporaryDir dir;
    QuillbrookApp::Options o;
    o.prefixRoot = dir.path() + QStringLiteral("/prefix");
    o.settingsFolder = dir.path() + QStringLiteral("/settings");
    o.messages = std::make_unique<SilentMessages>();
    auto app = std::make_unique<QuillbrookApp>(std::move(o));
    app->Main();

    // One page and 100,000 links to it.
    const QString host = app->prefix().root() + QStringLiteral("/drive_c/Big");
    ASSERT_TRUE(QDir().mkpath(host));
    const QString page = dir.path() + QStringLiteral("/page.html");
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body bgcolor=#336699><p>Dear friend</p></body></html>");
    }
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(QFile::link(page, host + QStringLiteral("/s%1.htm").arg(i, 6, 10, QLatin1Char('0')))) << i;

    frmMain* m = app->mainWindow();
    m->Dir1()->setPath(QStringLiteral("C:\\Big"));
    frmScroll* s = m->existingScrollForm();
    ASSERT_TRUE(s);
    ASSERT_GT(s->pendingThumbs(), 0) << "the folder filled at once";
    // The rows in view, and a screenful of rows above and below them.
    const int screenRows = int(std::ceil(s->ScaleHeight() / 3300));
    const int bound = 3 * (screenRows + 1 + 2 * screenRows);
    EXPECT_LE(s->liveThumbs(), bound);

    // End while the scan still runs: the end of what is there so far, and the controls stay
    // right as the rest comes in below.
    QTest::keyClick(s, Qt::Key_End);
    expectLastRowShown(s);
    int most = s->liveThumbs();
    while (s->pendingThumbs() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        most = std::max(most, s->liveThumbs());
        expectControlsInPlace(s);
    }
    EXPECT_LE(most, bound);
    ASSERT_EQ(s->thumbCount(), kFiles);
    EXPECT_EQ(s->model().name(kFiles - 1), QStringLiteral("s099999.htm"));

    // And after it: the last file of the folder.
    QTest::keyClick(s, Qt::Key_End);
    expectLastRowShown(s);
    expectControlsInPlace(s);
    EXPECT_EQ(s->WebThumbCtl1(kFiles)->toolTip(), QStringLiteral("s099999.htm"));
    EXPECT_LE(s->liveThumbs(), bound);
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_TRUE(s->WebThumbCtl1(1));
    EXPECT_FALSE(s->WebThumbCtl1(kFiles));
    EXPECT_LE(s->liveThumbs(), bound);

    // SIGTERM closes the windows as their close boxes do, and the program ends with them.
    QPointer<frmMain> main = m;
    QPointer<frmScroll> grid = s;
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (!main || !main->isVisible()) && (!grid || !grid->isVisible()); }, 10000));
}
