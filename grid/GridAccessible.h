#pragma once
// What a screen reader learns of the thumbnail window: a window holding a list, one item
// per file of the folder (also for rows scrolled far out of view, which have no control)
// named by its file name, the keyboard's selection as the list's selected and focused item,
// and for each item an action that applies that stationery as a click does. The two scroll
// bars stand beside the list; the frames and the controls themselves are left out.
#include <QList>
#include <QRect>

class QAccessibleInterface;
class QWidget;

namespace qb {

class StationeryModel;

// What the list needs of the window that shows the grid. Items count from 1, as the
// window's miniatures do.
class AccessibleGrid {
public:
    virtual ~AccessibleGrid() = default;
    virtual QWidget* gridWindow() = 0;
    virtual const StationeryModel& model() const = 0;
    virtual int selected() const = 0;
    virtual int current() const = 0;
    // Where item k stands in the window, pixels; outside its rectangle when scrolled away.
    virtual QRect itemRect(int k) const = 0;
    virtual QList<QWidget*> scrollBars() const = 0;
    virtual void select(int k, bool scroll) = 0;
    virtual void applyThumb(int k) = 0;
};

// Gives the window its list and its interfaces; called once by the window as it is made.
void attachGridAccessibility(AccessibleGrid* grid);
// Tells a screen reader that the selection moved to item `k` (focus too while the window
// holds the keyboard).
void announceGridSelection(AccessibleGrid* grid, int k);

// The list of items of the window (for tests).
QAccessibleInterface* gridListInterface(AccessibleGrid* grid);

} // namespace qb
