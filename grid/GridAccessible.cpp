/*
 * Exposes the stationery grid to screen readers through Qt's accessibility framework.
 * attachGridAccessibility installs a factory once per process and puts a named ListObject under
 * the grid window; that object carries the grid pointer and is how the factory recognises a grid
 * window. The factory answers the window with WindowAccessible (the list, then the scroll bars)
 * and the ListObject with ListAccessible, and returns nothing for thumbnail controls inside a grid
 * window. ListAccessible makes one ItemAccessible per model row on demand, registers it with Qt
 * and deletes them all when the model resets. FocusWatch turns focus arriving at the window into
 * an announcement of the selected item. Accessible children count rows from 0, while the grid's
 * positions (selected, current, itemRect) count from 1.
 */
#include "grid/GridAccessible.h"
#include "grid/StationeryModel.h"
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace qb {

namespace {

// Marks the list object among the window's direct children; the factory also keys on it.
const char* const kListName = "thumbnailList";

// The list's object: a child of the window that knows the grid it speaks for.
class ListObject : public QObject {
public:
    explicit ListObject(AccessibleGrid* grid) : QObject(grid->gridWindow()), grid(grid)
    {
        setObjectName(QLatin1String(kListName));
    }
    AccessibleGrid* const grid;
};

ListObject* listIn(const QObject* window)
{
    // The dynamic_cast keeps another child that happens to share the name from being taken for the
    // list.
    return window ? dynamic_cast<ListObject*>(window->findChild<QObject*>(QLatin1String(kListName), Qt::FindDirectChildrenOnly))
                  : nullptr;
}

ListObject* listObject(AccessibleGrid* g) { return g ? listIn(g->gridWindow()) : nullptr; }

// Null for a window that attachGridAccessibility was not called on; the factory relies on this to
// tell grid windows from others.
AccessibleGrid* gridOf(const QObject* window)
{
    const ListObject* list = listIn(window);
    return list ? list->grid : nullptr;
}

class ListAccessible;

// One file of the folder. Items have no widget of their own (most rows have no control at
// all); they are made when a screen reader asks for them and live until the folder changes.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The list must outlive the item: ListAccessible deletes its items when it is destroyed or the
    // model resets.
    ItemAccessible(ListAccessible* list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Press applies the file as stationery after a delay; set-focus selects it and focuses the
    // window.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == pressAction())
            return QStringLiteral("Set as stationery");
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int row() const { return m_row; }
    const ListAccessible* list() const { return m_list; }

private:
    AccessibleGrid* grid() const;

    ListAccessible* m_list;
    int m_row;
};

class ListAccessible : public QAccessibleObject {
public:
    // The connection's context is the list object, so the connection ends when that object is
    // destroyed.
    explicit ListAccessible(ListObject* list) : QAccessibleObject(list), m_grid(list->grid), m_window(list->grid->gridWindow())
    {
        // Items of the old folder go with it.
        QObject::connect(&m_grid->model(), &QAbstractItemModel::modelReset, list, [this] { dropItems(); });
    }
    ~ListAccessible() override { dropItems(); }

    // Null once the window is gone, which makes the queries below answer empty rather than touch
    // the grid.
    AccessibleGrid* grid() const { return m_window ? m_grid : nullptr; }
    bool isValid() const override { return QAccessibleObject::isValid() && m_window; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_window.data()); }
    int childCount() const override { return grid() ? grid()->model().count() : 0; }
    // Items are made on first request and registered with Qt, which then owns them; m_items maps
    // the row to the id, so later calls return the same interface.
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        if (const auto id = m_items.value(i))
            return QAccessible::accessibleInterface(id);
        auto* item = new ItemAccessible(const_cast<ListAccessible*>(this), i);
        m_items.insert(i, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        const auto* item = dynamic_cast<const ItemAccessible*>(c);
        // Only items of this list give a row; anything else is -1.
        return item && item->list() == this ? item->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Only the rows in view can be under a point of the screen.
        if (!grid() || !m_window->isVisible())
            return nullptr;
        const QPoint at = m_window->mapFromGlobal(QPoint(x, y));
        // From the first row that reaches into the window on.
        const int rowHeight = std::max(1, grid()->itemRect(4).top() - grid()->itemRect(1).top());
        // Skips the rows lying wholly above the window. With item 1's bottom at -450 and rows 200
        // high, 450 / 200 = 2 rows are skipped and the scan starts at item 7; a bottom of -199 or
        // more starts it at item 1.
        const int first = 1 + 3 * std::max(0, -grid()->itemRect(1).bottom() / rowHeight);
        for (int k = first; k <= childCount(); ++k) {
            const QRect r = grid()->itemRect(k);
            if (r.contains(at))
                return child(k - 1);
            // Past the window's lower edge no later row can hold the point.
            if (r.top() > m_window->height())
                break;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!grid() || !m_window->hasFocus() || !grid()->selected())
            return nullptr;
        // selected() is 1-based with 0 for none, hence the check above and the -1 here.
        return child(grid()->selected() - 1);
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
        // The list itself holds focus only while nothing is selected; otherwise the selected item
        // does.
        s.focused = m_window && m_window->hasFocus() && !(grid() && grid()->selected());
        return s;
    }
    QWidget* windowWidget() const { return m_window.data(); }

private:
    void dropItems()
    {
        const auto ids = m_items.values();
        m_items.clear();
        for (const QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    AccessibleGrid* m_grid;
    QPointer<QWidget> m_window;
    mutable QHash<int, QAccessible::Id> m_items;
};

AccessibleGrid* ItemAccessible::grid() const { return m_list->grid(); }

// An item turns invalid once the grid is gone or its row falls outside the model.
bool ItemAccessible::isValid() const { return grid() && m_row < grid()->model().count(); }

QWindow* ItemAccessible::window() const { return m_list->window(); }

QAccessibleInterface* ItemAccessible::parent() const { return m_list; }

QString ItemAccessible::text(QAccessible::Text t) const
{
    const AccessibleGrid* g = grid();
    if (!g)
        return {};
    switch (t) {
    case QAccessible::Name: return g->model().name(m_row);
    // current() is compared here, not selected(): the description marks the file in use, while the
    // state marks the selection.
    case QAccessible::Description: return g->current() == m_row + 1 ? QStringLiteral("current stationery") : QString();
    default: return {};
    }
}

QRect ItemAccessible::rect() const
{
    const AccessibleGrid* g = grid();
    if (!g)
        return {};
    // itemRect is in window coordinates; shifting by the window's global origin gives screen
    // coordinates.
    return g->itemRect(m_row + 1).translated(m_list->windowWidget()->mapToGlobal(QPoint(0, 0)));
}

QAccessible::State ItemAccessible::state() const
{
    QAccessible::State s;
    const AccessibleGrid* g = grid();
    if (!g)
        return s;
    const QWidget* w = m_list->windowWidget();
    const bool chosen = g->selected() == m_row + 1;
    s.selectable = true;
    s.selected = chosen;
    s.focusable = true;
    s.focused = chosen && w->hasFocus();
    s.invisible = !w->isVisible();
    // Scrolled out of the window's view.
    s.offscreen = !QRect(QPoint(0, 0), w->size()).intersects(g->itemRect(m_row + 1));
    return s;
}

void ItemAccessible::doAction(const QString& name)
{
    AccessibleGrid* g = grid();
    if (!g)
        return;
    // Guarded, so the deferred apply can check that the window still exists.
    QPointer<QWidget> w = m_list->windowWidget();
    const int at = m_row + 1;
    // After the caller has had its answer: an apply may show a message and wait for it.
    if (name == pressAction())
        QTimer::singleShot(0, w, [w, g, at] {
            if (w)
                g->applyThumb(at);
        });
    else if (name == setFocusAction()) {
        g->select(at, true);
        w->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
}

class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* w, AccessibleGrid* g) : QAccessibleWidget(w, QAccessible::Window), m_grid(g) {}

    // Rebuilt on each call, the list first and then each scroll bar that has an interface;
    // childCount, child and indexOfChild all derive from it, so they agree.
    QList<QAccessibleInterface*> children() const
    {
        QList<QAccessibleInterface*> out;
        if (QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listObject(m_grid)))
            out << list;
        for (QWidget* bar : m_grid->scrollBars())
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
    // A focused item inside the list wins over the widget's own answer.
    QAccessibleInterface* focusChild() const override
    {
        if (QAccessibleInterface* list = QAccessible::queryAccessibleInterface(listObject(m_grid)))
            if (QAccessibleInterface* f = list->focusChild())
                return f;
        return QAccessibleWidget::focusChild();
    }

private:
    AccessibleGrid* m_grid;
};

// A focus coming to the window is a focus coming to its selected item.
class FocusWatch : public QObject {
public:
    explicit FocusWatch(AccessibleGrid* g) : QObject(g->gridWindow()), m_grid(g) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The announcement waits for the next turn of the event loop and checks the focus again,
        // since the focus may already have moved on.
        if (e->type() == QEvent::FocusIn && m_grid->selected())
            QTimer::singleShot(0, this, [this] {
                if (m_grid->gridWindow()->hasFocus())
                    announceGridSelection(m_grid, m_grid->selected());
            });
        // The event is not consumed; the window still gets its focus.
        return false;
    }

private:
    AccessibleGrid* m_grid;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object)
        return nullptr;
    if (className == QLatin1String("qb::frmScroll"))
        if (auto* w = qobject_cast<QWidget*>(object); w && gridOf(w))
            return new WindowAccessible(w, gridOf(w));
    if (className == QLatin1String("qb::WebThumbCtl"))
        if (gridOf(object->parent()))
            return nullptr; // the list's items stand for them
    // ListObject declares no Q_OBJECT, so Qt reports it under the class name QObject; the object
    // name and the dynamic_cast single it out.
    if (className == QLatin1String("QObject") && object->objectName() == QLatin1String(kListName))
        if (auto* list = dynamic_cast<ListObject*>(object))
            return new ListAccessible(list);
    return nullptr;
}

} // namespace

void attachGridAccessibility(AccessibleGrid* grid)
{
    // A function-local static is initialised once, so the factory is installed once however many
    // grids attach.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // Owned by the window it is parented to; from here on gridOf finds this grid through the
    // window.
    new ListObject(grid);
    grid->gridWindow()->installEventFilter(new FocusWatch(grid));
}

void announceGridSelection(AccessibleGrid* grid, int k)
{
    ListObject* list = listObject(grid);
    // k is a 1-based position; nothing is sent while no accessibility client is active, before
    // attach, or for a position outside the model.
    if (!QAccessible::isActive() || !list || k < 1 || k > grid->model().count())
        return;
    QAccessibleEvent selected(list, QAccessible::Selection);
    selected.setChild(k - 1);
    QAccessible::updateAccessibility(&selected);
    // A focus event follows only while the window has keyboard focus, matching
    // ItemAccessible::state.
    if (grid->gridWindow()->hasFocus()) {
        QAccessibleEvent focus(list, QAccessible::Focus);
        focus.setChild(k - 1);
        QAccessible::updateAccessibility(&focus);
    }
}

QAccessibleInterface* gridListInterface(AccessibleGrid* grid)
{
    return QAccessible::queryAccessibleInterface(listObject(grid));
}

} // namespace qb
