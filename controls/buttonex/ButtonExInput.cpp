// ButtonEx input: what the mouse, keyboard, focus and drag and drop do to the painted state
// and which events they raise. Hover has no notification of its own: the first movement
// inside starts a 1 ms poll of the pointer, which raises MouseExit when it finds the
// pointer outside.
#include "controls/buttonex/ButtonEx.h"
#include "platform/forms/FormTimer.h"
#include "platform/forms/Twips.h"
#include "platform/window/Pointer.h"
#include <QDrag>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <cmath>

namespace qb {

namespace {

int buttonBits(Qt::MouseButtons b)
{
    // Host button bits: left 1, right 2, middle 4, so left and middle held together give 5; other
    // buttons add nothing.
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int shiftBits(Qt::KeyboardModifiers m)
{
    // Host shift bits: Shift 1, Ctrl 2, Alt 4, so Ctrl+Shift gives 3.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Floor, not truncation: a position of -0.5 becomes -1 and stays outside the face instead of
// landing on column 0.
QPoint pixel(const QPointF& p) { return {int(std::floor(p.x())), int(std::floor(p.y()))}; }

// Qt's key to the Windows virtual-key code the host expects.
int keyCode(const QKeyEvent* e)
{
    const int k = e->key();
    // Qt gives letters, digits and Space their ASCII codes, which the host uses too, so A stays
    // 65.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Space)
        return k;
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 0x70 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // Any other key uses the platform's native virtual key if there is one, else the Qt key, cut
    // to 16 bits.
    default: return e->nativeVirtualKey() ? int(e->nativeVirtualKey()) & 0xFFFF : k & 0xFFFF;
    }
}

} // namespace

bool ButtonEx::hoverTimerActive() const { return m_timer1->Enabled(); }

void ButtonEx::RaiseByName(const QString& name, const QVariantList& a)
{
    static const QHash<QString, Event> byName{
        {QStringLiteral("Click"), Event::Click},         {QStringLiteral("KeyDown"), Event::KeyDown},
        {QStringLiteral("KeyPress"), Event::KeyPress},   {QStringLiteral("KeyUp"), Event::KeyUp},
        {QStringLiteral("MouseDown"), Event::MouseDown}, {QStringLiteral("MouseMove"), Event::MouseMove},
        {QStringLiteral("MouseUp"), Event::MouseUp},     {QStringLiteral("MouseEnter"), Event::MouseEnter},
        {QStringLiteral("MouseExit"), Event::MouseExit}, {QStringLiteral("Resize"), Event::Resize}};
    const auto found = byName.constFind(name);
    if (found == byName.constEnd())
        return;
    // A handler may delete the button; nothing of it is touched after that.
    QPointer<ButtonEx> self(this);
    // Missing arguments read as 0; integer arguments are cut to short and coordinates to float.
    auto s16 = [&](int i) { return short(i < a.size() ? a[i].toInt() : 0); };
    auto f32 = [&](int i) { return float(i < a.size() ? a[i].toDouble() : 0.0); };
    switch (*found) {
    case Event::Click:
        emit Click();
        break;
    case Event::KeyDown:
        emit KeyDown(s16(0), s16(1));
        break;
    case Event::KeyPress:
        emit KeyPress(s16(0));
        break;
    case Event::KeyUp:
        emit KeyUp(s16(0), s16(1));
        break;
    case Event::MouseDown:
        emit MouseDown(s16(0), s16(1), f32(2), f32(3));
        break;
    case Event::MouseMove:
        emit MouseMove(s16(0), s16(1), f32(2), f32(3));
        break;
    case Event::MouseUp:
        emit MouseUp(s16(0), s16(1), f32(2), f32(3));
        break;
    case Event::MouseEnter:
    case Event::MouseExit:
        // Each only after the other one: LastHoverEvent names the last raised.
        if (m_lastHoverEvent != name) {
            if (*found == Event::MouseEnter)
                emit MouseEnter();
            else
                emit MouseExit();
            // If a handler deleted the button, the member is not written.
            if (self)
                m_lastHoverEvent = name;
        }
        break;
    case Event::Resize:
        emit Resize();
        break;
    default:
        break;
    }
}

void ButtonEx::raiseMouse(const char* name, int button, int shift, int x, int y)
{
    // Pixel coordinates become twips here: at 15 twips per pixel, x = 10 is raised as 150.
    RaiseByName(QString::fromLatin1(name),
                {button, shift, double(x) * twips::perPixelX(this), double(y) * twips::perPixelY(this)});
}

// ---- Mouse --------------------------------------------------------------------------------

void ButtonEx::surfaceMouseDown(int button, int shift, int x, int y)
{
    if (button == 1) {
        // Records whether the face was already Down before this press; with style 1, RedrawButton
        // shows Down when m_value is 0.
        m_value = m_drawnState == Down ? 1 : 0;
        RedrawButton(Down);
    }
    raiseMouse("MouseDown", button, shift, x, y);
}

void ButtonEx::surfaceMouseUp(int button, int shift, int x, int y)
{
    if (button == 1) {
        // A left release stops the hover poll, so no MouseExit comes until a later move restarts
        // it.
        m_timer1->setEnabled(false);
        RedrawButton(Up);
    }
    raiseMouse("MouseUp", button, shift, x, y);
}

void ButtonEx::surfaceMouseMove(int button, int shift, int x, int y)
{
    // In user mode the first move only starts the poll and paints nothing; later moves paint Over
    // with no button held and Down with only the left one held.
    if (m_userMode && !m_timer1->Enabled())
        m_timer1->setEnabled(true);
    else if (button == 0) {
        if (m_drawnState != Over)
            RedrawButton(Over);
    } else if (button == 1) {
        if (m_drawnState != Down)
            RedrawButton(Down);
    }
    // The bounds include width and height, so x equal to the face width still counts as inside;
    // timerTick tests the same bounds.
    if (x >= 0 && x <= m_face.width() && y >= 0 && y <= m_face.height()) {
        QPointer<ButtonEx> self(this);
        // Raised on every move inside, but it reaches handlers only when the last hover event was
        // not MouseEnter; MouseMove follows only if the button survived.
        RaiseByName(QStringLiteral("MouseEnter"));
        if (self)
            raiseMouse("MouseMove", button, shift, x, y);
    }
}

void ButtonEx::timerTick()
{
    // The cursor's screen position is mapped into the button's pixels and tested against the face.
    const QPoint p = pointer::ScreenToClient(this, pointer::GetCursorPos());
    if (p.x() < 0 || p.y() < 0 || p.x() > m_face.width() || p.y() > m_face.height()) {
        m_timer1->setEnabled(false);
        QPointer<ButtonEx> self(this);
        RaiseByName(QStringLiteral("MouseExit"));
        // MouseExit is now the last hover event, so RedrawButton refuses a Down face until the
        // pointer comes back; the Up face is painted only if the handler kept the button.
        if (self && m_drawnState != Up)
            RedrawButton(Up);
    }
}

void ButtonEx::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = pixel(e->position());
    // Only a left press arms a click; a right or middle press leaves the arm as it was.
    if (e->button() == Qt::LeftButton)
        m_clickArmed = true;
    surfaceMouseDown(buttonBits(e->button()), shiftBits(e->modifiers()), p.x(), p.y());
}

void ButtonEx::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = pixel(e->position());
    // A click is a press and a release of the left button, both over the button.
    const bool click = e->button() == Qt::LeftButton && m_clickArmed && rect().contains(p)
                       && (mask().isEmpty() || mask().contains(p));
    if (e->button() == Qt::LeftButton)
        m_clickArmed = false;
    QPointer<ButtonEx> self(this);
    surfaceMouseUp(buttonBits(e->button()), shiftBits(e->modifiers()), p.x(), p.y());
    if (self && click)
        RaiseByName(QStringLiteral("Click"));
}

void ButtonEx::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = pixel(e->position());
    // buttons() gives every button held during the move, while a press or release reports only the
    // button that changed.
    surfaceMouseMove(buttonBits(e->buttons()), shiftBits(e->modifiers()), p.x(), p.y());
}

// ---- Keys, access key, focus ------------------------------------------------------------

void ButtonEx::keyPressEvent(QKeyEvent* e)
{
    QPointer<ButtonEx> self(this);
    // Example: Shift+A raises KeyDown(65, 1), then KeyPress with the first UTF-16 unit of the
    // typed text, 65; a key that types nothing, such as F1, raises KeyDown only.
    RaiseByName(QStringLiteral("KeyDown"), {keyCode(e), shiftBits(e->modifiers())});
    if (self && !e->text().isEmpty())
        RaiseByName(QStringLiteral("KeyPress"), {int(e->text().at(0).unicode())});
}

void ButtonEx::keyReleaseEvent(QKeyEvent* e)
{
    // Auto-repeat releases are skipped, so a held key raises KeyDown and KeyPress repeatedly but
    // KeyUp only once.
    if (e->isAutoRepeat())
        return;
    RaiseByName(QStringLiteral("KeyUp"), {keyCode(e), shiftBits(e->modifiers())});
}

bool ButtonEx::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        auto* s = static_cast<QShortcutEvent*>(e);
        // While the id is 0 no shortcut can match; a match clicks the button and the event goes no
        // further.
        if (m_accessKeyId && s->shortcutId() == m_accessKeyId) {
            RaiseByName(QStringLiteral("Click"));
            return true;
        }
    }
    return QWidget::event(e);
}

void ButtonEx::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    m_hasFocus = true;
    // The same state is repainted: only the focus flag, which RedrawButton reads, has changed.
    RedrawButton(m_drawnState);
}

void ButtonEx::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    m_hasFocus = false;
    RedrawButton(m_drawnState);
}

// ---- Drag and drop (positions in pixels) ------------------------------------------------

// What the platform is told of a drop: copy before move, so that a source never deletes what
// it dragged unless the host asked for a move alone.
Qt::DropAction ButtonEx::dropActionFor(int effect) const
{
    // Without a drop handler nothing would take the data: refuse it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ButtonEx::OLEDragDrop)))
        return Qt::IgnoreAction;
    // Copy beats move and move beats link: Copy|Move answers Copy, and Move|Link answers Move.
    return effect & Qt::CopyAction ? Qt::CopyAction
           : effect & Qt::MoveAction ? Qt::MoveAction
           : effect & Qt::LinkAction ? Qt::LinkAction
                                     : Qt::IgnoreAction;
}

bool ButtonEx::dragOver(QDropEvent* e, short state)
{
    // state is 0 on enter and 2 on move; dragLeaveEvent sends 1.
    int effect = int(e->possibleActions());
    short button = short(buttonBits(e->buttons()));
    short shift = short(shiftBits(e->modifiers()));
    const QPoint p = pixel(e->position());
    float x = float(p.x()), y = float(p.y());
    QPointer<ButtonEx> self(this);
    emit OLEDragOver(e->mimeData(), effect, button, shift, x, y, state);
    if (!self)
        return false;
    // Masked by possibleActions again, so the answer stays within what the source offers.
    const Qt::DropAction action = dropActionFor(effect & int(e->possibleActions()));
    if (action != Qt::IgnoreAction) {
        e->setDropAction(action);
        e->accept();
    } else {
        e->ignore();
    }
    // Returns false only when the button was deleted, which tells dragEnterEvent to touch nothing.
    return true;
}

void ButtonEx::dragEnterEvent(QDragEnterEvent* e)
{
    // Taken whatever the host says, so that the leave comes too; a refused drag is taken
    // with no action, so nothing can be dropped.
    if (dragOver(e, 0)) {
        if (!e->isAccepted())
            e->setDropAction(Qt::IgnoreAction);
        e->accept();
        // The face shows Over while the drag stays over it; dragLeaveEvent paints it Up again.
        RedrawButton(Over);
    }
}

void ButtonEx::dragMoveEvent(QDragMoveEvent* e) { dragOver(e, 2); }

void ButtonEx::dragLeaveEvent(QDragLeaveEvent*)
{
    int effect = 0;
    short button = 0, shift = 0, state = 1;
    // A leave carries no position, so the cursor's current one is mapped into the button, and no
    // data or effect goes with it.
    const QPoint p = mapFromGlobal(pointer::GetCursorPos());
    float x = float(p.x()), y = float(p.y());
    QPointer<ButtonEx> self(this);
    emit OLEDragOver(nullptr, effect, button, shift, x, y, state);
    if (self)
        RedrawButton(Up);
}

void ButtonEx::dropEvent(QDropEvent* e)
{
    int effect = int(e->dropAction());
    short button = short(buttonBits(e->buttons()));
    short shift = short(shiftBits(e->modifiers()));
    const QPoint p = pixel(e->position());
    float x = float(p.x()), y = float(p.y());
    QPointer<ButtonEx> self(this);
    emit OLEDragDrop(e->mimeData(), effect, button, shift, x, y);
    if (!self)
        return;
    // The drop starts from the action the platform chose, then goes through the same preference
    // and refusal as dragOver.
    const Qt::DropAction action = dropActionFor(effect & int(e->possibleActions()));
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void ButtonEx::OLEDrag()
{
    auto* data = new QMimeData;
    // exec offers whatever allowed holds once OLEStartDrag returns.
    int allowed = int(Qt::CopyAction | Qt::MoveAction);
    QPointer<ButtonEx> self(this);
    emit OLEStartDrag(data, allowed);
    if (!self) {
        // The drag never starts, so the data, not yet handed to a QDrag, is freed here.
        delete data;
        return;
    }
    auto* drag = new QDrag(this);
    // From here on the QDrag owns the data.
    drag->setMimeData(data);
    // Each change of the proposed action is passed to OLEGiveFeedback as its effect.
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction a) {
        int effect = int(a);
        bool defaultCursors = true;
        emit OLEGiveFeedback(effect, defaultCursors);
    });
    // exec runs its own event loop until the drop or a cancel, and the button may be deleted
    // meanwhile; the result is the action taken, or IgnoreAction on cancel.
    int effect = int(drag->exec(Qt::DropActions(allowed)));
    if (self)
        emit OLECompleteDrag(effect);
}

} // namespace qb
