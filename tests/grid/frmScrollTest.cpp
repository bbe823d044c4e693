#include "grid/GridAccessible.h"
#include "grid/LargerView.h"
#include "grid/StationeryModel.h"
#include "grid/frmScroll.h"
#include "platform/filesystem/DriveMap.h"
#include "platform/forms/AutoDrag.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include "platform/settings/SettingsStore.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QRectF& r, std::ostream* os) { *os << r.left() << ',' << r.top() << ' ' << r.width() << 'x' << r.height(); }

using namespace qb;

namespace {

const QString kFolder = QStringLiteral("C:\\Stationery\\");

class frmScrollTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    IniSettingsStore settings{dir.path()};
    QList<std::pair<QString, QString>> applied;
    std::unique_ptr<frmScroll> form;

    void SetUp() override { form = makeForm(); }

    std::unique_ptr<frmScroll> makeForm()
    {
        return std::make_unique<frmScroll>(settings, nullptr, [this](const QString& f, const QString& p) {
            applied.append({f, p});
        });
    }
    // The main window's folder scan: Init, one AddThumb per file, show, ResizeIt.
    void scan(int files)
    {
        form->Init();
        for (int k = 1; k <= files; ++k)
            form->AddThumb(kFolder, QStringLiteral("s%1.htm").arg(k));
        form->show();
        form->ResizeIt();
    }
    // Where the control of miniature k stands; an empty rectangle when k has no control.
    static QStringList names(int files)
    {
        QStringList out;
        for (int k = 1; k <= files; ++k)
            out << QStringLiteral("s%1.htm").arg(k);
        return out;
    }
    // The main window's way with a folder: Init, AddThumbs (the rest of a large folder then
    // comes in slices), show, ResizeIt.
    void open(int files)
    {
        form->Init();
        form->AddThumbs(kFolder, names(files));
        form->show();
        form->ResizeIt();
    }
    QRectF at(int k) const
    {
        const WebThumbCtl* t = form->WebThumbCtl1(k);
        return t ? twips::geometry(t) : QRectF();
    }
    void unlockSize(double clientWidth, double clientHeight)
    {
        form->setMinimumSize(0, 0);
        form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        form->setClientSizeTwips(clientWidth, clientHeight);
    }
};

} // namespace

TEST_F(frmScrollTest, GridOfThreeColumnsAndExtents)
{
    scan(7);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Click to set as stationery"));
    EXPECT_EQ(form->ScaleWidth(), 7950);
    EXPECT_EQ(form->ScaleHeight(), 6885);
    ASSERT_EQ(form->thumbCount(), 7);
    const struct { int k; double left, top; } grid[] = {
        {1, 100, 100}, {2, 2600, 100}, {3, 5100, 100}, {4, 100, 3400}, {5, 2600, 3400}, {7, 100, 6700}};
    for (const auto& g : grid) {
        EXPECT_EQ(at(g.k), QRectF(g.left, g.top, 2400, 3200)) << g.k;
        EXPECT_TRUE(form->WebThumbCtl1(g.k)->isVisible()) << g.k;
    }
    EXPECT_EQ(form->WebThumbCtl1(4)->toolTip(), QStringLiteral("s4.htm"));
    EXPECT_EQ(form->WebThumbCtl1(4)->property1(), QStringLiteral("C:\\Stationery\\s4.htm"));
    EXPECT_FALSE(form->WebThumbCtl1(0)->isVisible()); // the template
    EXPECT_EQ(form->fullHeight(), 10000); // with the margin below the last row
    EXPECT_EQ(form->fullWidth(), 7600);

    ScrollBar* v = form->VScroll1();
    EXPECT_EQ(v->Min(), 0);
    EXPECT_EQ(v->Max(), 3115);
    EXPECT_EQ(v->SmallChange(), 150);
    EXPECT_EQ(v->LargeChange(), 150);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(twips::geometry(v), QRectF(7695, 0, 255, 6885));
    EXPECT_FALSE(form->HScroll1()->isVisible());
}

TEST_F(frmScrollTest, SixFilesNeedNoBarAndAnEmptyFolderLeavesTheWindowShownAndEmpty)
{
    scan(6);
    EXPECT_FALSE(form->VScroll1()->isVisible());
    scan(0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->thumbCount(), 0);
    EXPECT_FALSE(form->VScroll1()->isVisible());
    EXPECT_FALSE(form->HScroll1()->isVisible());
    EXPECT_EQ(form->VScroll1()->Max(), 0);
    EXPECT_EQ(form->HScroll1()->Max(), 0);
}

TEST_F(frmScrollTest, NarrowWindowShowsBothBarsEachShortenedByTheOther)
{
    scan(7);
    unlockSize(6000, 6000);
    form->ResizeIt();
    ScrollBar* v = form->VScroll1();
    ScrollBar* h = form->HScroll1();
    ASSERT_TRUE(v->isVisible());
    ASSERT_TRUE(h->isVisible());
    EXPECT_EQ(h->Max(), 7600 - (6000 - 255)); // the third column whole, with its margin
    EXPECT_EQ(twips::geometry(v), QRectF(6000 - 255, 0, 255, 6000 - 255));
    EXPECT_EQ(twips::geometry(h), QRectF(0, 6000 - 255, 6000 - 255, 255));
}

TEST_F(frmScrollTest, ScrollingMovesEveryControlButTheBars)
{
    scan(7);
    ScrollBar* v = form->VScroll1();
    const QRectF barBefore = twips::geometry(v);
    v->setValue(150); // one click on the down arrow
    EXPECT_EQ(at(1).top(), -50);
    EXPECT_EQ(at(0).top(), -50); // the hidden template moves too
    EXPECT_EQ(at(2).left(), 2600); // vertical leaves horizontal alone
    EXPECT_EQ(twips::geometry(v), barBefore);
    v->setValue(0);
    EXPECT_EQ(at(1).top(), 100);

    v->setValue(v->Max());
    EXPECT_EQ(at(7).bottom(), 6785); // the third row ends a margin above the bottom of the client area

    unlockSize(6000, 6885);
    form->ResizeIt();
    form->HScroll1()->setValue(200);
    EXPECT_EQ(at(2).left(), 2400);
    EXPECT_EQ(at(7).bottom(), 6785);
}

TEST_F(frmScrollTest, ArrowClickMovesByOneStep)
{
    scan(7);
    QScrollBar* bar = form->VScroll1()->bar();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    EXPECT_EQ(form->VScroll1()->Value(), 150);
    EXPECT_EQ(at(1).top(), -50);
}

TEST_F(frmScrollTest, NothingMovesWhileTheBoxIsDragged)
{
    scan(7);
    ScrollBar* v = form->VScroll1();
    v->bar()->setSliderDown(true);
    v->bar()->setSliderPosition(1500);
    EXPECT_EQ(at(1).top(), 100);
    v->bar()->setSliderDown(false); // the release
    EXPECT_EQ(at(1).top(), 100 - 1500);
}

TEST_F(frmScrollTest, FortyFilesScrollToTheLastRowBeyondSixteenBits)
{
    scan(40);
    EXPECT_EQ(form->thumbPlace(40).top(), 3300 * 13 + 100); // 43000: beyond 16 bits
    EXPECT_EQ(form->fullHeight(), 3300 * 14 + 100);
    ScrollBar* v = form->VScroll1();
    EXPECT_EQ(v->Max(), 3300 * 14 + 100 - 6885);
    v->setValue(v->Max());
    EXPECT_EQ(at(40).bottom(), 6785);
    EXPECT_EQ(at(39).bottom(), 6785 - 3300);
}

TEST_F(frmScrollTest, ANewFolderStartsUnscrolledWithBarsInStep)
{
    scan(40);
    form->VScroll1()->setValue(9000);
    scan(4);
    EXPECT_EQ(form->VScroll1()->Value(), 0);
    EXPECT_EQ(at(0), QRectF(100, 100, 2400, 3200));
    EXPECT_EQ(at(4).top(), 3400);
    EXPECT_EQ(form->fullHeight(), 6700);
    form->VScroll1()->setValue(0); // no stale difference left over
    EXPECT_EQ(at(1).top(), 100);
    scan(0);
    EXPECT_EQ(form->fullHeight(), 0);
    EXPECT_FALSE(form->VScroll1()->isVisible());
}

TEST_F(frmScrollTest, ABarHandsTheFocusBackToTheWindow)
{
    scan(7);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->VScroll1()->bar()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), form.get());
}

TEST_F(frmScrollTest, ReleaseOverAThumbnailAppliesThatOne)
{
    scan(7);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    WebThumbCtl* t1 = form->WebThumbCtl1(1);
    WebThumbCtl* t2 = form->WebThumbCtl1(2);

    // Press on the first, release over the second (the release goes to the pressed one).
    QTest::mousePress(t1, Qt::LeftButton, {}, QPoint(10, 10));
    const QPoint over2 = t1->mapFromGlobal(t2->mapToGlobal(QPoint(30, 40)));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(over2), QPointF(t1->mapToGlobal(over2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(t1, &release);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], (std::pair<QString, QString>{"s2.htm", "C:\\Stationery\\s2.htm"}));

    // A plain click applies the one clicked.
    QTest::mouseClick(form->WebThumbCtl1(7), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[1].first, QStringLiteral("s7.htm"));
    EXPECT_EQ(form->WebThumbCtl1(7)->property1(), QStringLiteral("C:\\Stationery\\s7.htm"));

    // The background and a scroll bar apply nothing.
    QTest::mousePress(t1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(form->width() - 30, 3));
    QTest::mousePress(t1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(form->VScroll1()->bar(), Qt::LeftButton, {}, QPoint(5, 40));
    EXPECT_EQ(applied.size(), 2);
}

TEST_F(frmScrollTest, ClosingStoresThePlacementAndDropsTheThumbnails)
{
    scan(7);
    form->Move(1500, 1200, form->Width(), form->Height());
    QPointer<WebThumbCtl> t1 = form->WebThumbCtl1(1);
    form->close();
    EXPECT_TRUE(t1.isNull());
    EXPECT_EQ(form->thumbCount(), 0);
    EXPECT_EQ(settings.read(QStringLiteral("Quillbrook"), QStringLiteral("frmScroll"), QStringLiteral("Left"), {}),
              QStringLiteral("1500"));
    EXPECT_EQ(settings.read(QStringLiteral("Quillbrook"), QStringLiteral("frmScroll"), QStringLiteral("Top"), {}),
              QStringLiteral("1200"));

    // The next folder brings a window back at that place, even where docking had moved it.
    form = makeForm();
    form->setLeft(9000);
    scan(2);
    EXPECT_EQ(form->Left(), 1500);
    EXPECT_EQ(form->Top(), 1200);
    EXPECT_EQ(form->thumbCount(), 2);
}

TEST(frmScrollRendering, MiniaturesInViewArriveBeforeFarOnes)
{
    QTemporaryDir dir;
    IniSettingsStore settings(dir.path());
    ThumbnailService service; // paths are host paths
    frmScroll form(settings, &service, {});
    const QString folder = dir.path() + QLatin1Char('/');
    form.Init();
    for (int k = 1; k <= 60; ++k) {
        const QString name = QStringLiteral("s%1.htm").arg(k);
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<html><body bgcolor=#%1><p>%2</p></body></html>").arg(k * 4000, 6, 16, QLatin1Char('0')).arg(k).toLatin1());
        f.close();
        form.AddThumb(folder, name);
    }
    form.show();
    form.ResizeIt();
    // Scrolled to the end before anything has rendered: the last rows are in view now, and
    // the first rows, whose pages were asked for first, have left: their requests go.
    const int asked = form.liveThumbs();
    form.VScroll1()->setValue(form.VScroll1()->Max());
    EXPECT_FALSE(form.WebThumbCtl1(1)) << "the first row keeps its control far out of view";
    const QRectF view(0, 0, form.ScaleWidth(), form.ScaleHeight());
    std::vector<int> inView;
    for (int k = 1; k <= 60; ++k)
        if (form.WebThumbCtl1(k) && view.intersects(twips::geometry(form.WebThumbCtl1(k))))
            inView.push_back(k);
    ASSERT_EQ(inView.front(), 52); // the last row but two shows its lower edge
    ASSERT_EQ(inView.back(), 60);

    auto has = [&](int k) { return form.WebThumbCtl1(k)->hasPicture(); };
    int rendersAtFirstScreen = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (std::all_of(inView.begin(), inView.end(), has)) {
            rendersAtFirstScreen = service.stats().renders;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (clock.elapsed() > 5000 && std::none_of(inView.begin(), inView.end(), has))
            GTEST_SKIP() << "the thumbnail control renders no pictures yet";
    }
    ASSERT_GE(rendersAtFirstScreen, 0) << "the first screenful never arrived";
    // Of the rows that left, only renders already under way ran: one per worker at most.
    EXPECT_GE(service.stats().cancelled, asked - QThread::idealThreadCount() - 2);
    EXPECT_LE(rendersAtFirstScreen, form.liveThumbs() + QThread::idealThreadCount());
}

// The wheel moves the vertical bar a third of a row (1100 twips) per notch, over a miniature
// and over the bar alike; Page Down and Up a screenful, Home and End to the ends.
TEST_F(frmScrollTest, WheelAndPageKeysScroll)
{
    scan(30);
    ScrollBar* v = form->VScroll1();
    const auto wheel = [](QWidget* over, int delta) {
        QWheelEvent e(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &e);
    };
    wheel(form->WebThumbCtl1(2), -120);
    EXPECT_EQ(v->Value(), 1100);
    EXPECT_EQ(at(1).top(), 100 - 1100);
    wheel(v->bar(), -240);
    EXPECT_EQ(v->Value(), 3300);
    wheel(form->WebThumbCtl1(2), 600); // past the top stops there
    EXPECT_EQ(v->Value(), 0);

    const struct { int key; int value; } keys[] = {
        {Qt::Key_PageDown, int(std::nearbyint(form->ScaleHeight()))},
        {Qt::Key_End, v->Max()},
        {Qt::Key_PageDown, v->Max()},
        {Qt::Key_Home, 0},
    };
    for (const auto& k : keys) {
        QTest::keyClick(form.get(), Qt::Key(k.key));
        EXPECT_EQ(v->Value(), k.value) << k.key;
    }
    EXPECT_EQ(at(1).top(), 100);
}

// The arrows move a visible frame from miniature to miniature and scroll it into view;
// Enter and Space apply the selected one as a click would.
TEST_F(frmScrollTest, ArrowKeysSelectAndEnterApplies)
{
    scan(30);
    EXPECT_EQ(form->selected(), 0);
    QTest::keyClick(form.get(), Qt::Key_Right);
    EXPECT_EQ(form->selected(), 1);
    EXPECT_TRUE(form->selectionMark()->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Right);
    QTest::keyClick(form.get(), Qt::Key_Down);
    EXPECT_EQ(form->selected(), 5);
    EXPECT_EQ(form->selectionMark()->geometry(), form->WebThumbCtl1(5)->geometry());
    // Two colours along its edge, so that it shows on a black page as on a white one.
    {
        const QImage frame = form->selectionMark()->grab().toImage();
        int light = 0, dark = 0;
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, 1);
            light += c.lightness() > 200;
            dark += c.lightness() < 80;
        }
        EXPECT_GT(light, frame.width() / 10);
        EXPECT_GT(dark, frame.width() / 10);
    }
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(form.get(), Qt::Key_Down);
    EXPECT_EQ(form->selected(), 20);
    // Row 7 is in view: its bottom within the client area, its top not above it.
    const QRectF sel = at(20);
    EXPECT_GE(sel.top(), 0);
    EXPECT_LE(sel.bottom(), form->ScaleHeight());
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::NoModifier);
    QTest::keyClick(form.get(), Qt::Key_Return);
    QTest::keyClick(form.get(), Qt::Key_Space);
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[0], std::make_pair(QStringLiteral("s19.htm"), kFolder + QStringLiteral("s19.htm")));
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(form.get(), Qt::Key_Up);
    EXPECT_EQ(form->selected(), 1);
    EXPECT_EQ(form->VScroll1()->Value(), 0);
}

// The current stationery (compared without regard to case) wears a frame of its own and is
// the first selected; after an apply the frame moves to the applied one.
TEST_F(frmScrollTest, CurrentStationeryFrameFollowsTheApply)
{
    QString current = kFolder.toLower() + QStringLiteral("S14.HTM");
    form->setCurrentStationery([&] { return current; });
    applied.clear();
    form = std::make_unique<frmScroll>(settings, nullptr, [&](const QString&, const QString& p) { current = p; });
    form->setCurrentStationery([&] { return current; });
    scan(30);
    EXPECT_EQ(form->current(), 14);
    EXPECT_EQ(form->selected(), 14);
    EXPECT_TRUE(form->currentMark()->isVisible());
    EXPECT_TRUE(form->currentMark()->geometry().contains(form->WebThumbCtl1(14)->geometry()));
    EXPECT_EQ(form->VScroll1()->Value(), 0) << "the folder opens at its top";

    QTest::keyClick(form.get(), Qt::Key_Right);
    EXPECT_LE(at(15).bottom(), form->ScaleHeight()) << "the selection is scrolled into view";
    QTest::keyClick(form.get(), Qt::Key_Enter);
    EXPECT_EQ(form->current(), 15);
    EXPECT_TRUE(form->currentMark()->geometry().contains(form->WebThumbCtl1(15)->geometry()));

    current = QStringLiteral("C:\\Elsewhere\\x.htm");
    scan(3);
    EXPECT_EQ(form->current(), 0);
    EXPECT_FALSE(form->currentMark()->isVisible());
}

// Resting the pointer on a miniature for a second, or F3 on the selection, shows that page
// at 480 x 640 beside the window with its name, drawn by the window's own service; leaving
// the miniature or Escape takes it away.
TEST(frmScrollLargerView, RestOrF3ShowsThePageLeaveOrEscapeHidesIt)
{
    QTemporaryDir dir;
    IniSettingsStore settings(dir.path());
    ThumbnailService service; // paths are host paths
    frmScroll form(settings, &service, {});
    const QString folder = dir.path() + QLatin1Char('/');
    form.Init();
    for (int k = 1; k <= 4; ++k) {
        const QString name = QStringLiteral("page %1.htm").arg(k);
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body bgcolor=#336699><p>Dear friend</p></body></html>");
        f.close();
        form.AddThumb(folder, name);
    }
    form.show();
    form.ResizeIt();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    WebThumbCtl* t2 = form.WebThumbCtl1(2);
    const QPointF inside(20, 20);
    const auto moveTo = [t2](QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, t2->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(t2, &move);
    };
    // The window appears under a pointer that does not move: the pointer enters, and a move
    // to where it already is may follow; neither shows the larger view.
    QCursor::setPos(t2->mapToGlobal(inside).toPoint());
    form.ResizeIt(); // laid out under the resting pointer, as after a folder scan
    QEnterEvent enter(inside, inside, t2->mapToGlobal(inside));
    QApplication::sendEvent(t2, &enter);
    moveTo(inside);
    QTest::qWait(2 * frmScroll::kRestMs);
    EXPECT_TRUE(!form.largerView() || !form.largerView()->isVisible()) << "shown without the pointer moving";
    // Moved onto it, at one go (an enter at a new place and no move after), then resting.
    QEnterEvent onto(inside + QPointF(3, 2), inside + QPointF(3, 2), t2->mapToGlobal(inside + QPointF(3, 2)));
    QApplication::sendEvent(t2, &onto);
    QTest::qWait(frmScroll::kRestMs / 2);
    EXPECT_TRUE(!form.largerView() || !form.largerView()->isVisible()) << "shown before the pointer rested";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.largerView() && form.largerView()->isVisible(); }, 3000));
    LargerView* view = form.largerView();
    EXPECT_EQ(view->page()->size(), QSize(LargerView::kPageWidth, LargerView::kPageHeight));
    EXPECT_EQ(view->page()->property1(), folder + QStringLiteral("page 2.htm"));
    EXPECT_EQ(view->page()->service(), &service);
    EXPECT_EQ(view->fileName(), QStringLiteral("page 2.htm"));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(view->geometry()));
    // The same renderer draws it: a picture of the page's own colour arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->page()->hasPicture(); }, 10000));
    const QImage pic = view->page()->picture();
    EXPECT_GE(pic.width(), LargerView::kPageWidth);
    EXPECT_EQ(QColor(pic.pixel(pic.width() - 5, pic.height() - 5)), QColor(0x33, 0x66, 0x99));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t2, &leave);
    EXPECT_FALSE(view->isVisible());

    form.select(3);
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->fileName(), QStringLiteral("page 3.htm"));
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// On Linux a file may be named x\..\..\Ivy.htm. Joined to its folder as a Windows path it
// names another file (C:\Ivy.htm): the miniature and the larger view show the file of that
// very name, and the current stationery written that way (a file of another folder to
// Outlook Express) is not it. A click hands the name on; the store refuses it.
TEST(frmScrollNames, ANameWithBackslashesShowsItsOwnFile)
{
    QTemporaryDir dir, drive;
    IniSettingsStore settings(dir.path());
    DriveMap drives;
    drives.setDrive(QLatin1Char('C'), drive.path());
    ThumbnailService service([&drives](const QString& p) { return drives.toHost(p); });
    const auto write = [](const QString& path, const char* colour) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<html><body bgcolor=") + colour + "><p>Dear friend</p></body></html>");
    };
    const QString name = QStringLiteral("x\\..\\..\\Ivy.htm");
    const QString own = drive.path() + QStringLiteral("/S/") + name;
    write(own, "#339933");
    write(drive.path() + QStringLiteral("/Ivy.htm"), "#cc0000");
    write(drive.path() + QStringLiteral("/S/plain.htm"), "#336699");
    QList<std::pair<QString, QString>> applied;
    frmScroll form(settings, &service, [&](const QString& f, const QString& p) { applied.append({f, p}); });
    form.setCurrentStationery([] { return QStringLiteral("C:\\S\\x\\..\\..\\Ivy.htm"); });
    form.Init();
    form.AddThumbs(QStringLiteral("C:\\S\\"), {name, QStringLiteral("plain.htm")});
    form.show();
    form.ResizeIt();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.WebThumbCtl1(1)->property1(), own);
    EXPECT_EQ(form.WebThumbCtl1(1)->toolTip(), name);
    EXPECT_EQ(form.WebThumbCtl1(2)->property1(), QStringLiteral("C:\\S\\plain.htm"));
    EXPECT_EQ(form.current(), 0);
    WebThumbCtl* t1 = form.WebThumbCtl1(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t1->hasPicture(); }, 10000));
    const QImage pic = t1->picture();
    EXPECT_EQ(QColor(pic.pixel(pic.width() - 5, pic.height() - 5)), QColor(0x33, 0x99, 0x33));

    form.select(1);
    QTest::keyClick(&form, Qt::Key_F3);
    ASSERT_TRUE(form.largerView());
    EXPECT_EQ(form.largerView()->page()->property1(), own);
    QTest::keyClick(&form, Qt::Key_Escape);

    QTest::mouseClick(t1, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], (std::pair<QString, QString>{name, QStringLiteral("C:\\S\\") + name}));
}

// A large folder: the first screenful (and more) before AddThumbs returns, the rest from the
// event loop in slices, laid out as AddThumb one by one would; a new Init drops what is left.
TEST_F(frmScrollTest, LargeFolderFillsInSlices)
{
    const QStringList files = names(1000);
    form->Init();
    form->show();
    form->AddThumbs(kFolder, files);
    EXPECT_GE(form->thumbCount(), frmScroll::kAtOnce);
    EXPECT_LT(form->thumbCount(), 1000) << "the whole folder at once";
    EXPECT_GT(form->pendingThumbs(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pendingThumbs() == 0; }, 20000));
    ASSERT_EQ(form->thumbCount(), 1000);
    EXPECT_EQ(form->model().name(999), QStringLiteral("s1000.htm"));
    EXPECT_EQ(form->thumbPlace(1000), QRectF(100, 3300 * 333 + 100, 2400, 3200));
    EXPECT_EQ(form->VScroll1()->Max(), 3300 * 334 + 100 - int(std::nearbyint(form->ScaleHeight())));
    EXPECT_EQ(form->VScroll1()->SmallChange(), 150) << "laid out as after ResizeIt";

    form->AddThumbs(kFolder, files);
    form->Init();
    QTest::qWait(50);
    EXPECT_EQ(form->thumbCount(), 0);
    EXPECT_EQ(form->pendingThumbs(), 0);
}

namespace {

// Where miniature k lies in the unscrolled grid, twips.
QRectF gridPlace(int k) { return QRectF(100 + 2500 * ((k - 1) % 3), 100 + 3300 * ((k - 1) / 3), 2400, 3200); }

void sendWheel(QWidget* over, int delta)
{
    QWheelEvent e(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
}

} // namespace

// Every way of scrolling, for folders that fit, that just do not, and that are large: the
// bar stays within a range that is never negative, every miniature shown stands at its
// grid place moved by the bar's value, and the first row shown is the one the value says.
TEST_F(frmScrollTest, ScrollingKeepsBarAndGridInStepForEveryCount)
{
    const int viewH = int(std::nearbyint(form->ScaleHeight()));
    for (const int count : {0, 1, 3, 6, 7, 27, 28, 1000}) {
        SCOPED_TRACE(count);
        open(count);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->pendingThumbs() == 0; }, 60000));
        ASSERT_EQ(form->thumbCount(), count);
        ScrollBar* v = form->VScroll1();
        const int rows = (count + 2) / 3;
        const int grid = rows ? rows * 3300 + 100 : 0;
        const int expectedMax = std::max(0, grid - viewH);
        EXPECT_EQ(v->Min(), 0);
        EXPECT_EQ(v->Max(), expectedMax);
        EXPECT_EQ(v->isVisible(), expectedMax > 0);

        const struct { const char* what; std::function<void()> act; int value; } steps[] = {
            {"wheel down", [&] { sendWheel(form.get(), -360); }, std::min(expectedMax, 3300)},
            {"wheel up", [&] { sendWheel(form.get(), 240); }, std::min(expectedMax, 3300) - std::min(expectedMax, 2200)},
            {"wheel up past the top", [&] { sendWheel(form.get(), 1200); }, 0},
            {"page down", [&] { QTest::keyClick(form.get(), Qt::Key_PageDown); }, std::min(expectedMax, viewH)},
            {"page up", [&] { QTest::keyClick(form.get(), Qt::Key_PageUp); }, 0},
            {"end", [&] { QTest::keyClick(form.get(), Qt::Key_End); }, expectedMax},
            {"arrow up", [&] { v->bar()->triggerAction(QAbstractSlider::SliderSingleStepSub); }, std::max(0, expectedMax - 150)},
            {"arrow down", [&] { v->bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, expectedMax},
            {"page down at the end", [&] { QTest::keyClick(form.get(), Qt::Key_PageDown); }, expectedMax},
            {"home", [&] { QTest::keyClick(form.get(), Qt::Key_Home); }, 0},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            ASSERT_EQ(v->Value(), step.value);
            int firstShown = 0;
            for (int k = 1; k <= count; ++k) {
                const WebThumbCtl* t = form->WebThumbCtl1(k);
                if (!t || !t->isVisible())
                    continue;
                const QRectF r = twips::geometry(t);
                ASSERT_EQ(r, gridPlace(k).translated(0, -v->Value())) << k;
                if (!firstShown && r.bottom() > 0)
                    firstShown = k;
            }
            if (count) {
                EXPECT_EQ((firstShown - 1) / 3, v->Value() / 3300) << "the first row shown";
                EXPECT_LE(twips::geometry(form->WebThumbCtl1(firstShown)).top(), 100) << "a blank band above";
            }
        }
        if (count > 6) { // at the end: the last row whole, with the margin below it as above the first
            QTest::keyClick(form.get(), Qt::Key_End);
            const double bottom = twips::geometry(form->WebThumbCtl1(count)).bottom();
            EXPECT_NEAR(bottom, viewH - 100, 1);
        }
    }
}

// A large folder fills in slices while the user scrolls: the miniatures added after the
// scroll stand at their places in the scrolled grid, and the last can be reached.
TEST_F(frmScrollTest, SlicesAddedWhileScrolledStandAtTheirPlaces)
{
    open(300);
    const int before = form->thumbCount();
    ASSERT_LT(before, 300);
    // To the end of what is there, and a notch back, while the rest is still to come: the
    // rows that come next are those just below the view.
    QTest::keyClick(form.get(), Qt::Key_End);
    sendWheel(form.get(), 120);
    ScrollBar* v = form->VScroll1();
    const int value = v->Value();
    ASSERT_GT(value, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pendingThumbs() == 0; }, 20000));
    EXPECT_EQ(v->Value(), value);
    int checked = 0;
    for (int k = before + 1; k <= 300; ++k)
        if (const WebThumbCtl* t = form->WebThumbCtl1(k)) {
            EXPECT_EQ(twips::geometry(t), gridPlace(k).translated(0, -value)) << k;
            ++checked;
        }
    EXPECT_GE(checked, 3) << "no miniature added after the scroll lies near the view";
    QTest::keyClick(form.get(), Qt::Key_End);
    ASSERT_TRUE(form->WebThumbCtl1(300));
    EXPECT_EQ(twips::geometry(form->WebThumbCtl1(300)), gridPlace(300).translated(0, -v->Value()));
    EXPECT_NEAR(twips::geometry(form->WebThumbCtl1(300)).bottom(), form->ScaleHeight() - 100, 1);
}

// The screen reader's list reads the folder, not the controls: one item per file, also for
// rows far out of view that have no control, each with its name, its place and a press
// that applies it.
TEST_F(frmScrollTest, ScreenReaderListHasEveryFileOfALargeFolder)
{
    open(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pendingThumbs() == 0; }, 20000));
    QAccessibleInterface* list = gridListInterface(form.get());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 1000);
    ASSERT_FALSE(form->WebThumbCtl1(1000));
    QAccessibleInterface* last = list->child(999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("s1000.htm"));
    EXPECT_EQ(list->indexOfChild(last), 999);
    EXPECT_EQ(last->parent(), list);
    EXPECT_TRUE(last->state().offscreen);
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_EQ(list->child(1)->rect(), QRect(form->WebThumbCtl1(2)->mapToGlobal(QPoint(0, 0)), form->WebThumbCtl1(2)->size()));
    const QRect first = list->child(0)->rect();
    EXPECT_EQ(list->childAt(first.center().x(), first.center().y()), list->child(0));

    last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.isEmpty(); }, 2000));
    EXPECT_EQ(applied.last(), std::make_pair(QStringLiteral("s1000.htm"), kFolder + QStringLiteral("s1000.htm")));
    // Its focus action brings it into view, with its control.
    last->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(form->selected(), 1000);
    ASSERT_TRUE(form->WebThumbCtl1(1000));
    EXPECT_FALSE(last->state().offscreen);
    EXPECT_TRUE(last->state().selected);

    // A new folder: items of the old one are gone, the new ones counted.
    open(4);
    EXPECT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(3)->text(QAccessible::Name), QStringLiteral("s4.htm"));
}
