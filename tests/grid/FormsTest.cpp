/*
 * Tests the platform's form widgets under GoogleTest with real Qt widgets: twips geometry, the
 * auto-sizing and link label, the mouse pointer, the 32-bit scroll bar, the drive and folder
 * lists, automatic drag and message boxes. Each test builds its widgets, sometimes shows them and
 * waits for the window, drives them with synthesized keys, mouse events or setters, and then
 * checks getters, rendered images and signal counts. The drive and folder tests share the Drives
 * helper, which builds a temporary prefix and a file system mapped onto it. The folder list
 * fixture adds a fixed tree of folders and a file under drive C: before each test.
 */
#include "platform/filesystem/FileSystem.h"
#include "platform/forms/AutoDrag.h"
#include "platform/forms/DriveList.h"
#include "platform/forms/FolderList.h"
#include "platform/forms/FormLabel.h"
#include "platform/forms/MessageBoxes.h"
#include "platform/forms/MousePointer.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include "tests/support/TempPrefix.h"
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload for QString values, so failed expectations print the text in
// quotes instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qb;

namespace {

// C: is the temporary prefix's drive_c; D: stands for a drive whose folder is missing.
struct Drives {
    // The prefix is declared before fs on purpose: members are built in declaration order, so
    // makeMap receives a prefix that already exists.
    qbtest::TempPrefix prefix;
    PrefixFileSystem fs;
    Drives() : fs(makeMap(prefix)) {}
    static DriveMap makeMap(const qbtest::TempPrefix& p)
    {
        // The map starts from the prefix's own drives. D: is then pointed at a folder under the
        // prefix base that is never created, giving a drive whose folder is absent.
        DriveMap map = DriveMap::fromPrefix(p.root());
        map.setDrive(QLatin1Char('D'), p.base() + QStringLiteral("/no-such-disc"));
        return map;
    }
    // Creates the folder and any missing parents under drive_c; the result of mkpath is not
    // checked.
    void mkdir(const QString& rel) const { QDir().mkpath(prefix.driveC() + QLatin1Char('/') + rel); }
};

} // namespace

TEST(Twips, FractionsOfAPixelAddUpAndReadBackExactly)
{
    QWidget parent;
    QWidget child(&parent);
    twips::setGeometry(&child, QRectF(100, 100, 2400, 3200));
    // Each pass reads top back and subtracts 50, giving 100, 50, 0 and then -50. If top were
    // rebuilt from the rounded pixel position, the fractions would drift away from -50.
    for (int i = 0; i < 3; ++i)
        twips::setTop(&child, twips::top(&child) - 50);
    EXPECT_EQ(twips::top(&child), -50);
    EXPECT_EQ(twips::left(&child), 100);
    const double tpp = twips::perPixelY(&child);
    // The pixel position is the twips value divided by twips per pixel and rounded. At 15 twips
    // per pixel, -50 gives -3.33, which rounds to -3.
    EXPECT_EQ(child.y(), int(std::nearbyint(-50 / tpp)));
    // Likewise, at 15 twips per pixel the height is 3200 / 15 = 213.3, which rounds to 213 pixels.
    EXPECT_EQ(child.height(), int(std::nearbyint(3200 / tpp)));
}

TEST(FormLabel, AutoSizeFollowsTheCaptionOnATransparentBackground)
{
    QWidget parent;
    FormLabel label(&parent);
    label.setFont(FormLabel::smallFont());
    // The place is set in twips before auto-size is turned on; the caption changes below must not
    // move it.
    twips::move(&label, 2520, 1440);
    label.setAutoSize(true);
    label.setCaption(QStringLiteral("1"));
    // The width for a one-character caption; the longer caption must widen the label and end at
    // exactly its size hint.
    const int narrow = label.width();
    label.setCaption(QStringLiteral("1. A much longer stationery name"));
    EXPECT_GT(label.width(), narrow);
    EXPECT_EQ(label.size(), label.sizeHint());
    EXPECT_EQ(twips::left(&label), 2520); // the place stays
    EXPECT_FALSE(label.autoFillBackground());
    EXPECT_NEAR(label.font().pointSizeF(), 6.75, 0.01);
}

// A link is reached by Tab, shows that it has the focus, and Enter or Space clicks it; a
// plain label is passed over.
TEST(FormLabel, LinksAreReachedByTabAndClickedByEnterOrSpace)
{
    QWidget window;
    window.resize(300, 100);
    auto* plain = new FormLabel(&window);
    plain->setCaption(QStringLiteral("1. Ivy"));
    auto* link = new FormLabel(&window);
    link->setFont(FormLabel::linkFont());
    link->setAutoSize(true);
    link->setLink(true);
    link->setCaption(QStringLiteral("Help"));
    link->move(10, 40);
    int clicks = 0;
    QObject::connect(link, &FormLabel::Click, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    link->clearFocus(); // the window gave it the focus as it was activated
    ASSERT_FALSE(link->hasFocus());
    // The link is grabbed without focus so its look can be compared once Tab has given it the
    // focus.
    const QImage before = link->grab().toImage();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus());
    EXPECT_NE(link->grab().toImage(), before) << "the focus does not show";
    // A plain label takes no focus, so the single Tab passes over it and lands on the link.
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    // Only Enter and Space click the link; a letter key leaves the count at two.
    QTest::keyClick(link, Qt::Key_A);
    EXPECT_EQ(clicks, 2);
}

TEST(MousePointer, HourglassIsSetOnceAndTakenOffOnce)
{
    // QGuiApplication's override cursors form a stack, so two pushes would need two restores. Here
    // setting Hourglass twice and Default once must leave no override cursor at all.
    MousePointer::set(MousePointer::Hourglass);
    MousePointer::set(MousePointer::Hourglass);
    EXPECT_EQ(MousePointer::current(), MousePointer::Hourglass);
    MousePointer::set(MousePointer::Default);
    EXPECT_EQ(MousePointer::current(), MousePointer::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- scroll bars

class ScrollBarTest : public ::testing::Test {
protected:
    QWidget window;
    // The bar is created with window as its parent, so window owns it. window is declared first,
    // so it exists when this initializer runs.
    ScrollBar* bar = new ScrollBar(Qt::Vertical, &window);
    void SetUp() override
    {
        window.resize(100, 300);
        bar->setGeometry(0, 0, 17, 300);
        bar->setMin(0);
        bar->setMax(1'000'000); // far beyond 16 bits
        // Small and large change are both 150, so an arrow click and a track click each add 150:
        // 0, then 150, then 300.
        bar->setSmallChange(150);
        bar->setLargeChange(150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Builds a style option from the inner QScrollBar's current range, position and steps, then
    // asks the style where one sub-control lies. This way the clicks hit the arrow, track or
    // slider whatever the style draws.
    QRect part(QStyle::SubControl sc) const
    {
        QStyleOptionSlider opt;
        opt.initFrom(bar->bar());
        opt.orientation = Qt::Vertical;
        opt.minimum = bar->bar()->minimum();
        opt.maximum = bar->bar()->maximum();
        opt.sliderPosition = bar->bar()->sliderPosition();
        opt.sliderValue = bar->bar()->value();
        opt.singleStep = bar->bar()->singleStep();
        opt.pageStep = bar->bar()->pageStep();
        return bar->bar()->style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, bar->bar());
    }
};

TEST_F(ScrollBarTest, ArrowAndTrackClicksRaiseChange)
{
    QSignalSpy change(bar, &ScrollBar::Change);
    QSignalSpy scroll(bar, &ScrollBar::Scroll);
    // AddLine is the lower arrow of a vertical bar, and AddPage is the track below the slider.
    QTest::mouseClick(bar->bar(), Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(bar->Value(), 150);
    QTest::mouseClick(bar->bar(), Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddPage).center());
    EXPECT_EQ(bar->Value(), 300);
    EXPECT_EQ(change.count(), 2);
    // Clicks raise Change only; Scroll is kept for dragging the box, as the next test shows.
    EXPECT_EQ(scroll.count(), 0);
}

TEST_F(ScrollBarTest, DraggingTheBoxScrollsAndChangesOnceOnRelease)
{
    QSignalSpy change(bar, &ScrollBar::Change);
    QSignalSpy scroll(bar, &ScrollBar::Scroll);
    const QPoint start = part(QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar->bar(), Qt::LeftButton, {}, start);
    // The box is dragged down in steps of 20 pixels to 100. Scroll fires along the way, and Change
    // waits for the release.
    for (int dy = 20; dy <= 100; dy += 20)
        QTest::mouseMove(bar->bar(), start + QPoint(0, dy));
    EXPECT_GT(scroll.count(), 0);
    EXPECT_EQ(change.count(), 0);
    QTest::mouseRelease(bar->bar(), Qt::LeftButton, {}, start + QPoint(0, 100));
    EXPECT_EQ(change.count(), 1);
    // With a range of a million spread over a bar 300 pixels tall, 100 pixels of drag lands well
    // past 100,000.
    EXPECT_GT(bar->Value(), 100'000);
}

TEST_F(ScrollBarTest, CodeAndRangeChangesRaiseChangeAndValuesAre32Bit)
{
    QSignalSpy change(bar, &ScrollBar::Change);
    bar->setValue(700'000);
    EXPECT_EQ(bar->Value(), 700'000);
    bar->setMax(3015); // the value is pulled into the new range
    EXPECT_EQ(bar->Value(), 3015);
    // One Change comes from setValue and one from the value being pulled down by setMax.
    EXPECT_EQ(change.count(), 2);
    bar->setMax(-285); // below Min: allowed, the bar has nowhere to go
    EXPECT_EQ(bar->Max(), -285);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Value(), 0);
}

// ---------------------------------------------------------------- drive and folder lists

TEST(DriveList, ShowsEachDriveWithItsFolderAndRaisesChangeOnlyWhenItChanges)
{
    Drives d;
    DriveList list(d.fs);
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    // Drives come in letter order, each in lower case with the last name of its folder in
    // brackets; z: maps to /.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("c: [drive_c]"), QStringLiteral("d: [no-such-disc]"),
                                  QStringLiteral("z: [/]")}));
    EXPECT_EQ(list.Drive(), QStringLiteral("c: [drive_c]"));

    QSignalSpy change(&list, &DriveList::Change);
    // A path on the drive already chosen returns no error and raises no Change. "Z" on its own
    // switches drives and raises Change once.
    EXPECT_FALSE(list.setDrive(QStringLiteral("c:\\anything")));
    EXPECT_EQ(change.count(), 0);
    EXPECT_FALSE(list.setDrive(QStringLiteral("Z")));
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(list.Drive(), QStringLiteral("z: [/]"));
    // An unknown drive returns kDeviceUnavailable and leaves Z: chosen.
    EXPECT_EQ(list.setDrive(QStringLiteral("q:")), FolderList::kDeviceUnavailable);
    EXPECT_EQ(list.driveLetter(), QLatin1Char('Z'));
}

class FolderListTest : public ::testing::Test {
protected:
    Drives d;
    // The list is built from d.fs, which exists already because d is declared first.
    FolderList list{d.fs};
    void SetUp() override
    {
        d.mkdir(QStringLiteral("Program Files/Common Files/Microsoft Shared/Stationery"));
        d.mkdir(QStringLiteral("Program Files/Common Files/System"));
        // A hidden folder and a file are added too; the expected rows later list neither of them.
        d.mkdir(QStringLiteral("Program Files/Common Files/.hidden"));
        d.prefix.writeFile(QStringLiteral("Program Files/Common Files/readme.htm"));
    }
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < list.ListCount(); ++i)
            out << QStringLiteral("%1%2 %3").arg(QString(list.depth(i), QLatin1Char(' ')), list.isOpen(i) ? "+" : "-",
                                                 list.item(i)->text());
        return out;
    }
};

TEST_F(FolderListTest, AncestorsOpenSubfoldersClosedAndChangeRaisedBeforeSetPathReturns)
{
    int changes = 0;
    QString seen;
    QObject::connect(&list, &FolderList::Change, [&] { ++changes; seen = list.Path(); });
    // The path is given in other letter case. A false return means success, and the slot already
    // reads the stored names, so Path is updated before Change fires.
    EXPECT_FALSE(list.setPath(QStringLiteral("c:\\PROGRAM FILES\\common files")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, QStringLiteral("C:\\Program Files\\Common Files")); // stored names
    EXPECT_EQ(shown(), (QStringList{"+ c:\\", " + Program Files", "  + Common Files", "   - Microsoft Shared",
                                    "   - System"}));
    // Row 2 is Common Files, under the drive root at row 0 and Program Files at row 1.
    EXPECT_EQ(list.currentRow(), 2);

    EXPECT_FALSE(list.setPath(QStringLiteral("C:\\Program Files\\Common Files\\"))); // same folder
    EXPECT_EQ(changes, 1);
}

// A folder whose Linux name holds backslashes would, joined to its parent as a Windows path,
// lead into other folders: the list leaves it out.
TEST_F(FolderListTest, AFolderNamedWithBackslashesIsLeftOut)
{
    d.mkdir(QStringLiteral("Program Files/Common Files/Micro\\..\\..\\Elsewhere"));
    d.mkdir(QStringLiteral("Program Files/Elsewhere")); // where C:\Program Files\Common Files\Micro\..\..\Elsewhere leads
    EXPECT_FALSE(list.setPath(QStringLiteral("C:\\Program Files\\Common Files")));
    EXPECT_EQ(shown(), (QStringList{"+ c:\\", " + Program Files", "  + Common Files", "   - Microsoft Shared",
                                    "   - System"}));
}

TEST_F(FolderListTest, FailuresLeaveListAndPathAsTheyWere)
{
    list.setPath(QStringLiteral("C:\\Program Files"));
    const QStringList before = shown();
    QSignalSpy change(&list, &FolderList::Change);
    // The failures tried are a missing folder, a file, D: whose folder is absent and an unknown
    // drive. None of them moves Path, alters the rows or raises Change.
    EXPECT_EQ(list.setPath(QStringLiteral("C:\\Program Files\\Missing")), FolderList::kPathNotFound);
    EXPECT_EQ(list.setPath(QStringLiteral("C:\\Program Files\\Common Files\\readme.htm")), FolderList::kPathNotFound);
    EXPECT_EQ(list.setPath(QStringLiteral("d:")), FolderList::kDeviceUnavailable);
    EXPECT_EQ(list.setPath(QStringLiteral("q:\\")), FolderList::kDeviceUnavailable);
    EXPECT_EQ(change.count(), 0);
    EXPECT_EQ(list.Path(), QStringLiteral("C:\\Program Files"));
    EXPECT_EQ(shown(), before);
}

TEST_F(FolderListTest, DrivesRelativePathsAndTheRoot)
{
    // A drive alone, or a drive list entry, means that drive's current folder.
    struct Case { const char* input; const char* path; };
    // The cases run in order, and each depends on the state the previous one left. The fourth
    // returns to where C: was left before the detour to Z:, and ".." and the relative path resolve
    // against the current folder.
    const Case cases[] = {
        {"c: [drive_c]", "C:\\"},                       // nothing chosen on C: yet: its root
        {"C:\\Program Files\\Common Files", "C:\\Program Files\\Common Files"},
        {"z:", "Z:\\"},
        {"c: [drive_c]", "C:\\Program Files\\Common Files"}, // back to where C: was left
        {"..", "C:\\Program Files"},
        {"Common Files\\System", "C:\\Program Files\\Common Files\\System"},
        {"\\", "C:\\"},
        {"", "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(list.setPath(QString::fromUtf8(c.input))) << c.input;
        EXPECT_EQ(list.Path(), QString::fromUtf8(c.path)) << c.input;
    }
}

TEST_F(FolderListTest, DoubleClickAndKeyboardOpenFolders)
{
    // The list has no parent, so it is shown as a top-level window of its own.
    list.resize(200, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setPath(QStringLiteral("C:\\Program Files\\Common Files"));

    // Down to the first subfolder, Enter opens it.
    list.setFocus();
    // Down moves the selection from Common Files at row 2 to Microsoft Shared at row 3.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.Path(), QStringLiteral("C:\\Program Files\\Common Files")); // moving only selects
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Path(), QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared"));

    // A double-click on an ancestor goes up to it.
    QApplication::processEvents();
    // Row 1 is Program Files, an ancestor of the current folder.
    const QRect r = list.visualItemRect(list.item(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(list.Path(), QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared")); // a click selects
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
    EXPECT_EQ(list.Path(), QStringLiteral("C:\\Program Files"));
}

// ---------------------------------------------------------------- automatic drag

class Pad : public QWidget {
public:
    using QWidget::QWidget;
    // Counts the presses that reach the widget, so a test can check that AutoDrag took the press
    // first.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class AutoDragTest : public ::testing::Test {
protected:
    QWidget window;
    Pad* a = new Pad(&window);
    Pad* b = new Pad(&window);
    AutoDrag drag;
    QList<std::pair<QWidget*, int>> drops;
    void SetUp() override
    {
        window.resize(400, 200);
        a->setGeometry(10, 10, 100, 120);
        b->setGeometry(200, 10, 100, 120);
        // Each pad is both a source and a target, a with key 1 and b with key 2; drops records
        // each source and key.
        for (auto [w, k] : {std::pair<Pad*, int>{a, 1}, {b, 2}}) {
            drag.addSource(w);
            drag.addTarget(w, k);
        }
        QObject::connect(&drag, &AutoDrag::DragDrop, [this](QWidget* s, int k) { drops.append({s, k}); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(AutoDragTest, PressStartsAtOnceOutlineFollowsReleaseOverTargetDrops)
{
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_TRUE(drag.dragging());
    EXPECT_EQ(a->presses, 0); // a control in automatic drag mode does not see the press
    ASSERT_TRUE(drag.outline());
    EXPECT_TRUE(drag.outline()->isVisible());
    // The outline starts with the source's size, at the source's place on the screen.
    EXPECT_EQ(drag.outline()->size(), a->size());
    EXPECT_EQ(drag.outline()->pos(), a->mapToGlobal(QPoint(0, 0)));

    // The pointer moves over b: sent to the source, as the pointer grab does.
    const QPoint overB = a->mapFromGlobal(b->mapToGlobal(QPoint(50, 60)));
    QTest::mouseMove(a, overB);
    // QTest::mouseMove may only move the cursor, so a move with the left button held is also sent
    // to a directly.
    QMouseEvent move(QEvent::MouseMove, QPointF(overB), QPointF(a->mapToGlobal(overB)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(a, &move);
    // The outline keeps the press offset of (20, 30) under the pointer.
    EXPECT_EQ(drag.outline()->pos(), a->mapToGlobal(overB) - QPoint(20, 30));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(overB), QPointF(a->mapToGlobal(overB)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(a, &release);
    EXPECT_FALSE(drag.dragging());
    ASSERT_EQ(drops.size(), 1);
    // A release over b drops source a with b's key, 2.
    EXPECT_EQ(drops[0], (std::pair<QWidget*, int>{a, 2}));
}

TEST_F(AutoDragTest, ClickDropsOnItselfAndReleaseElsewhereDoesNothing)
{
    // A click without moving is a drop of b onto itself, with key 2.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0], (std::pair<QWidget*, int>{b, 2}));

    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(150, 150)); // background
    EXPECT_FALSE(drag.dragging());
    QTest::mousePress(a, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(-500, -500)); // outside every window
    EXPECT_EQ(drops.size(), 1);
    // Once the drag ends, the outline widget is gone.
    EXPECT_FALSE(drag.outline());
}

// A short message must not squeeze the title: the box is at least as wide as the title in a
// bold font, with room for the title bar's buttons.
TEST(MessageBoxes, WideEnoughForTheirTitle)
{
    for (const QString& title : {QStringLiteral("Quillbrook"), QStringLiteral("Quillbrook: a much longer title for a box")}) {
        auto box = QtMessageBoxes::build(nullptr, QStringLiteral("Device unavailable"), title);
        box->show();
        // The box is shown and events are processed first, so the width checked is the laid-out
        // one and not a default.
        QApplication::processEvents();
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(title) + 60) << title.toStdString();
        EXPECT_EQ(box->windowTitle(), title);
    }
}

// A folder name cut by the list's width names itself whole in a tool tip; one that fits
// has none.
TEST_F(FolderListTest, CutNamesShowWholeInATooltip)
{
    list.resize(153, 396); // the main window's list at 96 dpi
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_FALSE(list.setPath(QStringLiteral("C:\\Program Files\\Common Files")));
    QMap<QString, QString> tips;
    for (int i = 0; i < list.ListCount(); ++i)
        tips.insert(list.item(i)->text(), list.item(i)->toolTip());
    // At 153 pixels "Microsoft Shared" is cut short and carries its full name as a tool tip;
    // "System" fits and has none.
    EXPECT_EQ(tips.value(QStringLiteral("Microsoft Shared")), QStringLiteral("Microsoft Shared"));
    EXPECT_EQ(tips.value(QStringLiteral("System")), QString());
    list.resize(600, 396);
    // ListCount() - 2 is the Microsoft Shared row, since System is the last row. Widening the list
    // clears its tip, so tips are reworked on resize.
    EXPECT_EQ(list.item(list.ListCount() - 2)->toolTip(), QString()) << "wide enough now";
}
