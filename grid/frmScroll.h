#pragma once
// The thumbnail window: one live miniature per stationery file of a folder, in a grid of
// three columns that slides under the window's two scroll bars. A click on a miniature (a
// drag released over a miniature) hands that file to the apply callback.
//
// The folder's files are a model of names (StationeryModel); the window is its view. Only
// the rows in view, and a screenful above and below them, have a control, drawn by the
// thumbnail service; as the grid scrolls, the controls of rows that leave that band are
// handed to the rows that enter it, so that a folder of any size costs a name per file.
#include "grid/GridAccessible.h"
#include "platform/window/Form.h"
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace qb {

class AutoDrag;
class LargerView;
class ScrollBar;
class SettingsStore;
class StationeryModel;
class ThumbnailService;
class WebThumbCtl;

class frmScroll : public Form, public AccessibleGrid {
    Q_OBJECT
public:
    // fileName: the bare file name; fullPath: folder, backslash, file name.
    using ApplyFn = std::function<void(const QString& fileName, const QString& fullPath)>;

    frmScroll(SettingsStore& settings, ThumbnailService* thumbnails, ApplyFn apply, QWidget* parent = nullptr);
    ~frmScroll() override;

    // Back to the remembered placement and shown; no thumbnails, unscrolled, empty extents.
    void Init();
    // One thumbnail for path + file at the next place of the grid. path ends in a backslash
    // and is the same for every file of a folder.
    void AddThumb(const QString& path, const QString& file);
    // Lays the bars out for the current client size.
    void ResizeIt();
    // AddThumb for every file, the folder scan's way: those in view (and at least kAtOnce)
    // before it returns, the rest in slices of a few milliseconds from the event
    // loop, so that the window answers while a large folder fills. The bars are laid out
    // after each slice. Init, or another call, drops the files not added yet.
    void AddThumbs(const QString& path, const QStringList& files);
    // Files handed to AddThumbs that are still waiting for their slice.
    int pendingThumbs() const { return int(m_queue.size() - m_queued); }
    static constexpr int kSliceMs = 8;
    static constexpr int kAtOnce = 27;

    // The files of the folder shown, in grid order.
    const StationeryModel& model() const override { return *m_model; }
    int thumbCount() const;
    // The control that shows miniature k (k from 1) while its row is in view or near it;
    // null for the others. 0 is the hidden template.
    WebThumbCtl* WebThumbCtl1(int k) const;
    // Controls that show a miniature now (the others wait, hidden, for a row to show).
    int liveThumbs() const { return int(m_live.size()); }
    // Where miniature k stands in the client area as the grid is scrolled now, twips.
    QRectF thumbPlace(int k) const;
    ScrollBar* VScroll1() const { return m_vscroll; }
    ScrollBar* HScroll1() const { return m_hscroll; }
    // Extents of the grid with its margins, twips; 0 without miniatures.
    std::int32_t fullHeight() const { return intFullHeight; }
    std::int32_t fullWidth() const { return intFullWidth; }
    AutoDrag& drag() const { return *m_drag; }
    // The identity's current stationery (its full path), asked for after every folder scan
    // and apply: its miniature wears a frame of its own and is the first selected.
    void setCurrentStationery(std::function<QString()> current) { m_current = std::move(current); }
    // The miniature the keyboard works on (a visible frame); 0 when none.
    int selected() const override { return m_selected; }
    // Selects miniature k and, with scroll, brings it into view.
    void select(int k, bool scroll = true) override;
    // Applies miniature k as a click on it does.
    void applyThumb(int k) override { onDrop(k); }
    // The miniature that shows the current stationery; 0 when none of them does.
    int current() const override { return m_currentK; }
    // Asks for the current stationery again and moves its frame (an apply that ran after
    // its click returned, the registry read anew).
    void findCurrent();
    QWidget* selectionMark() const { return m_selectionMark; }
    QWidget* currentMark() const { return m_currentMark; }
    // The line that says the folder holds no stationery; shown only then.
    QLabel* emptyNote() const { return m_emptyNote; }
    // The larger view of a miniature: after the pointer rests on it for kRestMs, or F3 on the
    // selection; gone when the pointer leaves the miniature or on Escape. Null until first used.
    LargerView* largerView() const { return m_larger.get(); }
    void showLargerView(int k);
    void hideLargerView();
    static constexpr int kRestMs = 1000;

    // Closed and about to go: its deletion waits for the event loop, which the next
    // restore lets run, so a new window must take its place.
    bool closed() const { return m_closed; }

    static constexpr double kClientWidth = 7950;
    static constexpr double kClientHeight = 6885;

    // What the screen reader's list asks of the window.
    QWidget* gridWindow() override { return this; }
    QRect itemRect(int k) const override;
    QList<QWidget*> scrollBars() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Measures the client area and sets both bars' ranges for the grid, with this step.
    void setScrollRanges(std::int32_t step);
    // The ranges, then the bars placed and shown where the grid does not fit.
    void layOutBars(std::int32_t step);
    void ScrollForm(std::uint8_t direction, std::int32_t newVal);
    // Gives the rows in view and a screenful around them their controls, at their places,
    // those in view first; the controls of other rows go back to the spare ones.
    void placeThumbs();
    WebThumbCtl* spareThumb();
    void releaseThumb(WebThumbCtl* t);
    int itemOf(const QObject* thumb) const;
    void removeThumbs();
    void resetScrolling();
    // The files appended to the model from row `from` on have been added.
    void added(int from);
    // Miniature k shows the current stationery (0: none does).
    void markCurrent(int k);
    void onDrop(int k);
    // Moves the vertical bar to v, kept within its range; the grid follows through Change.
    void scrollTo(int v);
    void scrollIntoView(int k);
    void placeMark(QWidget* mark, int k);
    void addSlice();
    void dropQueue();
    // The host folder of `folder` (a Windows path), through the miniatures' drive map; empty
    // without one.
    QString hostFolder(const QString& folder) const;

    SettingsStore& m_settings;
    ThumbnailService* m_service;
    ApplyFn m_apply;

    StationeryModel* m_model;
    WebThumbCtl* m_template;
    ScrollBar* m_vscroll;
    ScrollBar* m_hscroll;
    AutoDrag* m_drag;
    // Every control made; its index is its drop target's number.
    std::vector<WebThumbCtl*> m_thumbs;
    std::vector<WebThumbCtl*> m_spare;
    // The controls of miniatures m_liveFrom, m_liveFrom + 1, ...
    std::vector<WebThumbCtl*> m_live;
    int m_liveFrom = 1;
    // Raised whenever the folder's miniatures go: an apply that ran events knows its folder left.
    quint64 m_generation = 0;

    // Extents of the grid and of the client area, twips. 32 bits, so that a folder of any
    // size fits (sixteen would stop at nine rows).
    std::int32_t intFullHeight = 0;
    std::int32_t intFullWidth = 0;
    std::int32_t intDisplayHeight = 0;
    std::int32_t intDisplayWidth = 0;
    // The bar values to which the controls' present positions correspond.
    std::int32_t intPrevVScroll = 0;
    std::int32_t intPrevHScroll = 0;
    bool m_closed = false;

    std::function<QString()> m_current;
    QString m_currentPath; // its last answer
    int m_selected = 0;
    int m_currentK = 0;
    QWidget* m_selectionMark;
    QWidget* m_currentMark;
    QLabel* m_emptyNote;
    std::unique_ptr<LargerView> m_larger;
    // The files of the running scan not added yet: m_queue from m_queued on.
    QStringList m_queue;
    qsizetype m_queued = 0;
    QTimer* m_sliceTimer;
    QTimer* m_restTimer;
    QPointer<WebThumbCtl> m_resting; // the miniature under the pointer
    QPoint m_pointerAt; // where the pointer was last seen (screen)
};

} // namespace qb
