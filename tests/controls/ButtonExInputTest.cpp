// ButtonEx input: real Qt mouse, key, focus, resize and drag events sent to a button, the
// events it raises and the states it paints, in order.
#include "ButtonExFixtures.h"
#include "platform/forms/Twips.h"
#include <QCursor>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Records every event a button raises, as "Name" or "Name(args)", and every painting as
// "paint N" (from DrawnState changes seen at each raised event).
class Recorder {
public:
    explicit Recorder(ButtonEx& b) : m_b(b)
    {
        // Each call makes one handler for the event it names. The captured name pointers are
        // string literals, so they outlive the connections. Each entry reads button, shift, x, y,
        // with the coordinates as the button reports them.
        auto mouse = [this](const char* n) {
            return [this, n](short button, short shift, float x, float y) {
                log(QStringLiteral("%1(%2,%3,%4,%5)").arg(QLatin1String(n)).arg(button).arg(shift).arg(x).arg(y));
            };
        };
        QObject::connect(&b, &ButtonEx::Click, [this] { log(QStringLiteral("Click")); });
        QObject::connect(&b, &ButtonEx::MouseEnter, [this] { log(QStringLiteral("MouseEnter")); });
        QObject::connect(&b, &ButtonEx::MouseExit, [this] { log(QStringLiteral("MouseExit")); });
        QObject::connect(&b, &ButtonEx::Resize, [this] { log(QStringLiteral("Resize")); });
        QObject::connect(&b, &ButtonEx::MouseDown, mouse("MouseDown"));
        QObject::connect(&b, &ButtonEx::MouseUp, mouse("MouseUp"));
        QObject::connect(&b, &ButtonEx::MouseMove, mouse("MouseMove"));
        QObject::connect(&b, &ButtonEx::KeyDown,
                         [this](short k, short s) { log(QStringLiteral("KeyDown(%1,%2)").arg(k).arg(s)); });
        QObject::connect(&b, &ButtonEx::KeyPress, [this](short k) { log(QStringLiteral("KeyPress(%1)").arg(k)); });
        QObject::connect(&b, &ButtonEx::KeyUp,
                         [this](short k, short s) { log(QStringLiteral("KeyUp(%1,%2)").arg(k).arg(s)); });
    }

    // Returns the log and clears it, so each expectation sees only the events since the previous
    // take.
    QStringList take()
    {
        QStringList out = m_log;
        m_log.clear();
        return out;
    }

private:
    void log(const QString& s) { m_log << s; }
    ButtonEx& m_b;
    QStringList m_log;
};

// An edge-drawn button at a known place in a shown window.
struct Rig {
    // The window is declared first and owns b as its child, so b is deleted with the window.
    QWidget window;
    ButtonEx* b;
    Rig()
    {
        // The pointer far from the window, so that showing it brings no movement.
        QCursor::setPos(790, 590);
        // The pointer move is handled now, so it is not delivered later as movement over the
        // button.
        QCoreApplication::processEvents();
        window.setGeometry(100, 100, 200, 100);
        b = new ButtonEx(&window);
        b->move(20, 30);
        // An absent down picture, so the pressed look falls back to Picture rather than to an
        // empty picture.
        b->setPictureDown(nullptr);
        window.show();
        // The button must be on screen before mapToGlobal and the platform's pointer delivery can
        // refer to it.
        QTest::qWaitForWindowExposed(&window);
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The event is built with local and global positions and sent synchronously, without the
        // platform. held is the set of buttons down after the event: a press holds its button and
        // a release holds none.
        QMouseEvent e(type, QPointF(at), b->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &e);
    }
    void move(QPoint at, Qt::MouseButtons held = Qt::NoButton) { mouse(QEvent::MouseMove, at, Qt::NoButton, held); }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, at, button, button); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // The real pointer moved: the platform delivers the movement to the widget under it.
    void hover(QPoint local)
    {
        // Unlike move, this goes through the real pointer, so the platform's own enter and
        // movement handling runs.
        QCursor::setPos(b->mapToGlobal(local));
        QCoreApplication::processEvents();
    }
    // The pointer put where the platform will report it, then time for the poll to look.
    void pointerAt(QPoint local)
    {
        QCursor::setPos(b->mapToGlobal(local));
        // Time for the hover poll's timer to tick. The loop then waits up to 50 × 20 ms more while
        // the timer still runs.
        QTest::qWait(30);
        // A busy machine may be slow to tick.
        for (int i = 0; i < 50 && b->hoverTimerActive(); ++i)
            QTest::qWait(20);
    }
};

QString mouseEvent(const char* name, int button, int x, int y)
{
    // Builds the expected text in twips, with shift always 0. For example, at 15 twips per pixel,
    // x 11 and y 10 give "MouseMove(0,0,165,150)". The float casts make the numbers print exactly
    // as the button's float arguments do.
    const double tx = twips::perPixelX(nullptr), ty = twips::perPixelY(nullptr);
    return QStringLiteral("%1(%2,0,%3,%4)").arg(QLatin1String(name)).arg(button).arg(float(x * tx)).arg(float(y * ty));
}

} // namespace

TEST(ButtonExInput, TwipsPerPixelOfTheTestScreen)
{
    // The twips in the expectations below are pixel × 15 on this 96 dpi screen.
    EXPECT_DOUBLE_EQ(twips::perPixelX(nullptr), 15.0);
    Rig r;
    Recorder rec(*r.b);
    r.move({10, 5});
    // Sent directly, the first movement raises MouseEnter before MouseMove; 10 × 15 = 150 and 5 ×
    // 15 = 75.
    EXPECT_EQ(rec.take(), (QStringList{"MouseEnter", "MouseMove(0,0,150,75)"}));
}

TEST(ButtonExInput, APlainClickFromFirstMovementToExit)
{
    Rig r;
    Recorder rec(*r.b);
    ASSERT_EQ(r.b->DrawnState(), ButtonEx::Up);

    r.hover({10, 10}); // first movement: the poll starts, nothing painted yet
    EXPECT_TRUE(r.b->hoverTimerActive());
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    EXPECT_EQ(rec.take(), (QStringList{"MouseEnter", mouseEvent("MouseMove", 0, 10, 10)}));

    r.hover({11, 10}); // second: hover
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Over);
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseMove", 0, 11, 10)}));

    r.press({11, 10});
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Down);
    // Value reads 0 while the left button holds the button pressed; the right-button test below
    // shows 1 when it is idle.
    EXPECT_EQ(r.b->Value(), 0);
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseDown", 1, 11, 10)}));

    r.release({11, 10});
    // Releasing stops the poll, which is why the next hover starts it again.
    EXPECT_FALSE(r.b->hoverTimerActive());
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    // MouseUp comes before Click.
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseUp", 1, 11, 10), "Click"}));

    r.hover({12, 10}); // the poll again, no painting, no second MouseEnter
    EXPECT_TRUE(r.b->hoverTimerActive());
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseMove", 0, 12, 10)}));
    r.hover({13, 10});
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Over);
    rec.take();

    r.pointerAt({100, 100}); // left: the next tick
    EXPECT_FALSE(r.b->hoverTimerActive());
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    EXPECT_EQ(r.b->LastHoverEvent(), QStringLiteral("MouseExit"));
    EXPECT_EQ(rec.take(), (QStringList{"MouseExit"}));
}

TEST(ButtonExInput, DraggingOutAndReleasingOutside)
{
    Rig r;
    Recorder rec(*r.b);
    r.hover({10, 10});
    r.hover({11, 10});
    r.press({11, 10});
    ASSERT_EQ(r.b->DrawnState(), ButtonEx::Down);
    rec.take();

    r.move({-5, 10}, Qt::LeftButton); // outside with the button held: no event
    // The poll's tick finds the pointer outside, raises MouseExit and paints Up, although the
    // button is still held.
    r.pointerAt({-5, 10});
    EXPECT_EQ(rec.take(), (QStringList{"MouseExit"}));
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);

    r.move({-6, 10}, Qt::LeftButton); // re-enables the poll
    EXPECT_TRUE(r.b->hoverTimerActive());
    r.move({-7, 10}, Qt::LeftButton); // would paint pressed: blocked after MouseExit
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    EXPECT_TRUE(rec.take().isEmpty());

    r.release({-7, 10});
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseUp", 1, -7, 10)})); // no Click
}

TEST(ButtonExInput, OtherButtonsChangeNothing)
{
    Rig r;
    Recorder rec(*r.b);
    r.press({10, 10}, Qt::RightButton);
    r.release({10, 10}, Qt::RightButton);
    // The right button is 2 in these events. It raises MouseDown and MouseUp but no Click and no
    // pressed look.
    EXPECT_EQ(rec.take(), (QStringList{mouseEvent("MouseDown", 2, 10, 10), mouseEvent("MouseUp", 2, 10, 10)}));
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    // Value stays 1 because nothing was pressed in the left-button sense.
    EXPECT_EQ(r.b->Value(), 1);
}

TEST(ButtonExInput, EnterAndExitOnceEachAndTheEdgeCountsAsInside)
{
    Rig r;
    Recorder rec(*r.b);
    const int w = r.b->face().width();
    // A point at x equal to the face width still counts as inside: MouseEnter and MouseMove are
    // raised.
    r.move({w, 3});
    // One pixel further is outside and raises nothing at all.
    r.move({w + 1, 3});
    r.move({5, 3});
    EXPECT_EQ(rec.take(), (QStringList{"MouseEnter", mouseEvent("MouseMove", 0, w, 3), mouseEvent("MouseMove", 0, 5, 3)}));
    // RaiseByName raises a hover event only when it differs from the last one. The repeated
    // MouseExit is dropped, and an unknown name raises nothing.
    r.b->RaiseByName(QStringLiteral("MouseExit"));
    r.b->RaiseByName(QStringLiteral("MouseExit"));
    r.b->RaiseByName(QStringLiteral("MouseEnter"));
    r.b->RaiseByName(QStringLiteral("Nothing"));
    EXPECT_EQ(rec.take(), (QStringList{"MouseExit", "MouseEnter"}));

    // Released, then left without moving: the poll was stopped, so no MouseExit.
    r.press({5, 3});
    r.release({5, 3});
    rec.take();
    // No MouseExit here: the release stopped the poll, and no movement restarted it.
    r.pointerAt({100, 100});
    EXPECT_TRUE(rec.take().isEmpty());
    EXPECT_EQ(r.b->LastHoverEvent(), QStringLiteral("MouseEnter"));
}

TEST(ButtonExInput, KeysAreOnlyForwarded)
{
    Rig r;
    Recorder rec(*r.b);
    QTest::keyClick(r.b, Qt::Key_Space);
    QTest::keyClick(r.b, Qt::Key_Return);
    QTest::keyClick(r.b, Qt::Key_A);
    QTest::keyClick(r.b, Qt::Key_F1, Qt::ShiftModifier);
    // KeyDown and KeyUp carry the key code and the shift mask, while KeyPress carries the
    // character. So A gives 65 down and 97 pressed. Shift itself raises KeyDown(16,1) before F1
    // and KeyUp(16,0) after it. Space and Return raise no Click.
    EXPECT_EQ(rec.take(), (QStringList{"KeyDown(32,0)", "KeyPress(32)", "KeyUp(32,0)", "KeyDown(13,0)", "KeyPress(13)",
                                      "KeyUp(13,0)", "KeyDown(65,0)", "KeyPress(97)", "KeyUp(65,0)", "KeyDown(16,1)",
                                      "KeyDown(112,1)", "KeyUp(112,1)", "KeyUp(16,0)"}));
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
}

TEST(ButtonExInput, TheAccessKeyClicks)
{
    Rig r;
    // The ampersand makes x the access key.
    r.b->setCaption(QStringLiteral("E&xit"));
    Recorder rec(*r.b);
    r.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.window));
    // Alt+X goes to the window, not to the button, and still reaches it through the access key.
    QTest::keyClick(&r.window, Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(rec.take().contains(QStringLiteral("Click")));
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
}

TEST(ButtonExInput, FocusAndTheDefaultLook)
{
    Rig r;
    // With no caption, nothing but the frame is drawn at the top-left pixel.
    r.b->setCaption(QString());
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(r.b, &in);
    EXPECT_TRUE(r.b->HasFocus());
    // 0 is black, the colour of the default frame drawn while focused.
    EXPECT_EQ(test::facePixel(*r.b, 0, 0), 0u); // the default frame
    r.b->setAmbientDisplayAsDefault(false);   // no longer shown as default: decorations go
    // Turning the default look off also takes away the focus state.
    EXPECT_FALSE(r.b->HasFocus());
    EXPECT_NE(test::facePixel(*r.b, 0, 0), 0u);
    QCoreApplication::sendEvent(r.b, &in);
    EXPECT_TRUE(r.b->HasFocus());
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(r.b, &out);
    EXPECT_FALSE(r.b->HasFocus());
    EXPECT_NE(test::facePixel(*r.b, 0, 0), 0u);
}

TEST(ButtonExInput, ResizeRepaintsUpAndRaisesResize)
{
    Rig r;
    Recorder rec(*r.b);
    // The Over look is replaced by Up on resize, and Resize is raised once.
    r.b->RedrawButton(ButtonEx::Over);
    r.b->resize(100, 40);
    EXPECT_EQ(r.b->face().width(), 100);
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    EXPECT_EQ(rec.take(), (QStringList{"Resize"}));
}

TEST(ButtonExInput, DragOverPaintsHoverAfterTheEventInPixels)
{
    Rig r;
    QStringList seen;
    QObject::connect(r.b, &ButtonEx::OLEDragOver,
                     [&](const QMimeData*, int&, short&, short&, float& x, float& y, short& state) {
                         // "drawn" is the DrawnState number at the moment the handler runs, before
                         // the hover painting that follows the event. The coordinates stay in
                         // pixels, not twips.
                         seen << QStringLiteral("DragOver(%1,%2,%3) drawn %4").arg(x).arg(y).arg(state).arg(r.b->DrawnState());
                     });
    QMimeData data;
    data.setText(QStringLiteral("x"));
    QDragEnterEvent enter(QPoint(10, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Over);
    QDragMoveEvent over(QPoint(12, 6), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &over);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(r.b, &leave);
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], QStringLiteral("DragOver(10,5,0) drawn 1"));
    EXPECT_EQ(seen[1], QStringLiteral("DragOver(12,6,2) drawn 2"));
    // The leave event's position is not checked, only its state of 1.
    EXPECT_TRUE(seen[2].startsWith(QStringLiteral("DragOver(")) && seen[2].contains(QStringLiteral(",1) drawn 2")));
}

TEST(ButtonExInput, NothingWhileDisabled)
{
    Rig r;
    r.b->setCaption(QStringLiteral("&Go"));
    r.b->setEnabled(false);
    Recorder rec(*r.b);
    r.move({5, 5});
    r.press({5, 5});
    r.release({5, 5});
    QTest::keyClick(r.b, Qt::Key_Space);
    // A disabled button raises nothing for movement, clicks or keys, and starts no poll.
    EXPECT_TRUE(rec.take().isEmpty());
    EXPECT_FALSE(r.b->hoverTimerActive());
    EXPECT_EQ(r.b->Value(), 1);
}

TEST(ButtonExInput, AToggleLatchesAcrossPresses)
{
    Rig r;
    // Style 1 makes the button a toggle. Each click flips Value, and the pressed look stays
    // through movement while Value is 0.
    r.b->setStyle(1);
    r.b->setAmbientUserMode(false); // no poll: every movement paints
    r.press({5, 5});
    r.release({5, 5});
    EXPECT_EQ(r.b->Value(), 0);
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Down);
    r.move({6, 5});
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Down);
    r.press({5, 5});
    r.release({5, 5});
    EXPECT_EQ(r.b->Value(), 1);
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Up);
}

TEST(ButtonExInput, AHandlerMayDeleteTheButton)
{
    Rig r;
    // The QPointer becomes null when the Click handler deletes the button. The release that raised
    // Click must then return without using the deleted button.
    QPointer<ButtonEx> b = r.b;
    QObject::connect(r.b, &ButtonEx::Click, [&] { delete b.data(); });
    r.press({5, 5});
    r.release({5, 5});
    EXPECT_TRUE(b.isNull());
}

TEST(ButtonExInput, TheHostsDropEffectReachesThePlatform)
{
    Rig r;
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // The host refuses while over, then takes the drop as a copy.
    QObject::connect(r.b, &ButtonEx::OLEDragOver,
                     [](const QMimeData*, int& effect, short&, short&, float&, float&, short&) { effect = 0; });
    QString dropped;
    QObject::connect(r.b, &ButtonEx::OLEDragDrop,
                     [&](const QMimeData* d, int& effect, short&, short&, float& x, float& y) {
                         dropped = QStringLiteral("%1 at %2,%3").arg(d->text()).arg(x).arg(y);
                         effect = int(Qt::CopyAction);
                     });
    QDragEnterEvent enter(QPoint(2, 4), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &enter);
    QDragMoveEvent over(QPoint(3, 4), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &over);
    // The host's effect of 0 leaves the move event unaccepted.
    EXPECT_FALSE(over.isAccepted());
    QDropEvent drop(QPointF(7, 8), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &drop);
    EXPECT_EQ(dropped, QStringLiteral("x at 7,8"));
    // The int effect written by the drop handler becomes the platform's drop action. The drop
    // position, 7,8, arrives in pixels.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
}

TEST(ButtonExInput, WithoutADropHandlerADropIsRefusedSoNothingIsMovedAway)
{
    Rig r;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some file"))});
    QDragEnterEvent enter(QPoint(2, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &enter);
    EXPECT_EQ(r.b->DrawnState(), ButtonEx::Over); // still shows the drag passing over
    QDragMoveEvent over(QPoint(3, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &over);
    EXPECT_FALSE(over.isAccepted());
    QDropEvent drop(QPointF(3, 4), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(r.b, &drop);
    // With no handler the drop stays unaccepted, so a move from the source is not completed and
    // the file is not taken from it.
    EXPECT_FALSE(drop.isAccepted());
}
