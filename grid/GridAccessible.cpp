#include "grid/GridAccessible.h"
#include "controls/webthumb/WebThumbCtl.h"
#include "grid/frmScroll.h"
#include "platform/forms/ScrollBar.h"
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

const char* const kListName = "thumbnailList";

QObject* listObject(const frmScroll* w) { return w ? w->findChild<QObject*>(QLatin1String(kListName), Qt::FindDirectChildrenOnly) : nullptr; }

// The miniatures that exist, in grid order (element 1 first).
QList<WebThumbCtl*> miniatures(const frmScroll* w)
{
    QList<WebThumbCtl*> out;
    for (int k = 1; w && k <= w->thumbCount(); ++k)
        if (WebThumbCtl* t = w->WebThumbCtl1(k))
            out << t;
    return out;
}

int indexOf(const frmScroll* w, const WebThumbCtl* t)
{
    for (int k = 1; w && k <= w->thumbCount(); ++k)
        if (w->WebThumbCtl1(k) == t)
            return k;
    return 0;
}

class ListAccessible : public QAccessibleObject {
public:
    ListAccessible(QObject* list, frmScroll* window) : QAccessibleObject(list), m_window(window) {}

    bool isValid() const override { return QAccessibleObject::isValid() && m_window; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_window.data()); }
    int childCount() const override { return int(miniatures(m_window).size()); }
    QAccessibleInterface* child(int i) const override
    {
        const auto all = miniatures(m_window);
        return i >= 0 && i < all.size() ? QAccessible::queryAccessibleInterface(all[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        return c ? int(miniatures(m_window).indexOf(qobject_cast<WebThumbCtl*>(c->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!m_window || !m_window->hasFocus() || !m_window->selected())
            return nullptr;
        return QAccessible::queryAccessibleInterface(m_window->WebThumbCtl1(m_window->selected()));
    }
    QAccessible::Role role() const override { return QAccessible::List; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Stationery") : QString();
    }
    QRect rect() const override
    {
        if (!m_window)
            return {};
        return QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_window || !m_window->isVisible();
        s.focusable = true;
        s.focused = m_window && m_window->hasFocus() && !m_window->selected();
        return s;
    }

private:
    QPointer<frmScroll> m_window;
};

class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(frmScroll* w) : QAccessibleWidget(w, QAccessible::Window) {}

    frmScroll* grid() const { return static_cast<frmScroll*>(widget()); }
    QList<QAccessibleInterface*> children() const
    {
        QList<QAccessibleInterface*> out;
        if (QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listObject(grid())))
            out << list;
        for (QWidget* bar : {static_cast<QWidget*>(grid()->VScroll1()), static_cast<QWidget*>(grid()->HScroll1())})
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(bar))
                out << i;
        return out;
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int i) const override
    {
        const auto all = children();
        return i >= 0 && i < all.size() ? all[i] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        return int(children().indexOf(const_cast<QAccessibleInterface*>(c)));
    }
    QAccessibleInterface* focusChild() const override
    {
        if (QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listObject(grid())))
            if (QAccessibleInterface* f = list->focusChild())
                return f;
        return QAccessibleWidget::focusChild();
    }
};

class MiniatureAccessible : public QAccessibleWidget {
public:
    explicit MiniatureAccessible(WebThumbCtl* t) : QAccessibleWidget(t, QAccessible::ListItem) {}

    frmScroll* grid() const { return qobject_cast<frmScroll*>(widget()->parentWidget()); }
    int k() const { return indexOf(grid(), static_cast<WebThumbCtl*>(widget())); }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(listObject(grid()));
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return widget()->toolTip();
        case QAccessible::Description:
            return grid() && k() && grid()->current() == k() ? QStringLiteral("current stationery") : QString();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const frmScroll* g = grid();
        const bool chosen = g && k() && g->selected() == k();
        s.selectable = true;
        s.selected = chosen;
        s.focusable = true;
        s.focused = chosen && g->hasFocus();
        // Scrolled out of the window's view.
        if (g && !QRect(QPoint(0, 0), g->size()).intersects(widget()->geometry()))
            s.offscreen = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == pressAction())
            return QStringLiteral("Set as stationery");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override
    {
        QPointer<frmScroll> g = grid();
        const int at = k();
        if (!g || !at)
            return;
        // After the caller has had its answer: an apply may show a message and wait for it.
        if (name == pressAction())
            QTimer::singleShot(0, g, [g, at] {
                if (g)
                    g->applyThumb(at);
            });
        else if (name == setFocusAction()) {
            g->select(at);
            g->activateWindow();
            g->setFocus(Qt::OtherFocusReason);
        }
    }
};

// A focus coming to the window is a focus coming to its selected miniature.
class FocusWatch : public QObject {
public:
    explicit FocusWatch(frmScroll* w) : QObject(w), m_window(w) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn && m_window->selected())
            QTimer::singleShot(0, m_window, [w = QPointer<frmScroll>(m_window)] {
                if (w && w->hasFocus())
                    announceGridSelection(w, w->selected());
            });
        return false;
    }

private:
    frmScroll* m_window;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object)
        return nullptr;
    if (className == QLatin1String("qb::frmScroll"))
        return new WindowAccessible(static_cast<frmScroll*>(object));
    if (className == QLatin1String("qb::WebThumbCtl")) {
        auto* t = static_cast<WebThumbCtl*>(object);
        frmScroll* g = qobject_cast<frmScroll*>(t->parentWidget());
        if (g && t != g->WebThumbCtl1(0))
            return new MiniatureAccessible(t);
        return nullptr;
    }
    if (className == QLatin1String("QObject") && object->objectName() == QLatin1String(kListName))
        if (auto* g = qobject_cast<frmScroll*>(object->parent()))
            return new ListAccessible(object, g);
    return nullptr;
}

} // namespace

void attachGridAccessibility(frmScroll* window)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    auto* list = new QObject(window);
    list->setObjectName(QLatin1String(kListName));
    window->installEventFilter(new FocusWatch(window));
}

void announceGridSelection(frmScroll* window, int k)
{
    if (!QAccessible::isActive() || !window)
        return;
    WebThumbCtl* t = window->WebThumbCtl1(k);
    if (!t || k == 0)
        return;
    QAccessibleEvent selected(t, QAccessible::Selection);
    QAccessible::updateAccessibility(&selected);
    if (window->hasFocus()) {
        QAccessibleEvent focus(t, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

QAccessibleInterface* gridListInterface(frmScroll* window)
{
    return QAccessible::queryAccessibleInterface(listObject(window));
}

} // namespace qb
