#include "platform/forms/AutoDrag.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace qb {

// A frame the size of the dragged control, drawn as the dotted outline of a drag. Only its
// border is part of the window, so it never stands between the pointer and a target.
class AutoDrag::Outline : public QWidget {
public:
    Outline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                               | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("dragOutline"));
    }
    void setFrameSize(const QSize& s)
    {
        resize(s);
        const QRegion outer(rect());
        setMask(outer.subtracted(QRegion(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QPen pen(Qt::black, kBorder, Qt::DotLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(kBorder / 2, kBorder / 2, -kBorder / 2 - 1, -kBorder / 2 - 1));
    }

private:
    static constexpr int kBorder = 2;
};

AutoDrag::AutoDrag(QObject* parent) : QObject(parent) {}

AutoDrag::~AutoDrag()
{
    cancel();
    delete m_outline;
}

QWidget* AutoDrag::outline() const { return dragging() ? m_outline : nullptr; }

void AutoDrag::addSource(QWidget* w)
{
    if (!w || m_sources.contains(w))
        return;
    if (!m_targets.contains(w))
        connect(w, &QObject::destroyed, this, [this](QObject* o) { m_sources.remove(o); m_targets.remove(o); });
    m_sources.insert(w, true);
    w->installEventFilter(this);
}

void AutoDrag::addTarget(QWidget* w, int index)
{
    if (!w)
        return;
    if (!m_targets.contains(w) && !m_sources.contains(w))
        connect(w, &QObject::destroyed, this, [this](QObject* o) { m_sources.remove(o); m_targets.remove(o); });
    m_targets.insert(w, index);
}

void AutoDrag::remove(QWidget* w)
{
    if (!w)
        return;
    if (w == m_source)
        cancel();
    m_sources.remove(w);
    m_targets.remove(w);
    w->removeEventFilter(this);
    disconnect(w, &QObject::destroyed, this, nullptr);
}

bool AutoDrag::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseMove
        && t != QEvent::MouseButtonRelease)
        return QObject::eventFilter(o, e);
    auto* me = static_cast<QMouseEvent*>(e);
    const QPoint global = me->globalPosition().toPoint();

    // A press while a drag runs means its release went astray (the window lost the pointer,
    // say): that drag is over, and the press counts as a new one.
    if (dragging() && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick))
        cancel();

    if (!dragging()) {
        // The press (a second press of a double-click too) on a source starts the drag; the
        // source itself never sees it, as a control in automatic drag mode does not.
        if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) && me->button() == Qt::LeftButton
            && m_sources.contains(o)) {
            begin(static_cast<QWidget*>(o), me->position().toPoint(), global);
            return true;
        }
        return QObject::eventFilter(o, e);
    }

    // While the drag runs this filter watches the whole application: the pointer belongs to it.
    if (t == QEvent::MouseMove)
        follow(global);
    else if (t == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
        finish(global);
    return true;
}

void AutoDrag::begin(QWidget* source, const QPoint& localPos, const QPoint& globalPos)
{
    m_source = source;
    m_grab = localPos;
    if (!m_outline)
        m_outline = new Outline;
    m_outline->setFrameSize(source->size());
    follow(globalPos);
    m_outline->show();
    m_outline->raise();
    qApp->installEventFilter(this);
}

void AutoDrag::follow(const QPoint& globalPos)
{
    if (m_outline)
        m_outline->move(globalPos - m_grab);
}

void AutoDrag::finish(const QPoint& globalPos)
{
    QPointer<QWidget> source = m_source;
    cancel();
    QWidget* target = targetAt(globalPos);
    if (target && source)
        emit DragDrop(source, m_targets.value(target));
}

void AutoDrag::cancel()
{
    if (!m_source && !(m_outline && m_outline->isVisible()))
        return;
    m_source = nullptr;
    qApp->removeEventFilter(this);
    if (m_outline)
        m_outline->hide();
}

// The registered target under the pointer: the topmost widget there, or the nearest of its
// ancestors that is a target.
QWidget* AutoDrag::targetAt(const QPoint& globalPos) const
{
    QWidget* w = QApplication::widgetAt(globalPos);
    if (!w || w->window() == m_outline) {
        // Some platforms cannot say which window lies under a point: look through ours.
        w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == m_outline || !top->isVisible() || !top->geometry().contains(globalPos))
                continue;
            w = top->childAt(top->mapFromGlobal(globalPos));
            if (!w)
                w = top;
            break;
        }
    }
    for (; w; w = w->parentWidget()) {
        if (m_targets.contains(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

} // namespace qb
