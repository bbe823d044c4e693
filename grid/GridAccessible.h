#pragma once
// What a screen reader learns of the thumbnail window: a window holding a list, one item
// per miniature named by its file name, the keyboard's selection as the list's selected and
// focused item, and for each item an action that applies that stationery as a click does.
// The two scroll bars stand beside the list; the frames and the hidden template are left out.
class QAccessibleInterface;

namespace qb {

class frmScroll;

// Gives the window its list and its interfaces; called once by the window as it is made.
void attachGridAccessibility(frmScroll* window);
// Tells a screen reader that the selection moved to miniature `k` (focus too while the
// window holds the keyboard).
void announceGridSelection(frmScroll* window, int k);

// The list of miniatures of the window (for tests); null when the window has none.
QAccessibleInterface* gridListInterface(frmScroll* window);

} // namespace qb
