#pragma once
// The thumbnail window: one live miniature per stationery file of a folder, in a grid of
// three columns that slides under the window's two scroll bars. A click on a miniature (a
// drag released over a miniature) hands that file to the apply callback.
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
class ThumbnailService;
class WebThumbCtl;

class frmScroll : public Form {
    Q_OBJECT
public:
    // fileName: the bare file name; fullPath: folder, backslash, file name.
    using ApplyFn = std::function<void(const QString& fileName, const QString& fullPath)>;

    frmScroll(SettingsStore& settings, ThumbnailService* thumbnails, ApplyFn apply, QWidget* parent = nullptr);
    ~frmScroll() override;

    // Back to the remembered placement and shown; no thumbnails, unscrolled, empty extents.
    void Init();
    // One thumbnail for path + file at the next place of the grid. path ends in a backslash.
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

    int thumbCount() const { return int(m_thumbs.size()); }
    // Element k of the thumbnail array; 0 is the hidden template. Null when it does not exist.
    WebThumbCtl* WebThumbCtl1(int k) const;
    ScrollBar* VScroll1() const { return m_vscroll; }
    ScrollBar* HScroll1() const { return m_hscroll; }
    std::int32_t fullHeight() const { return intFullHeight; }
    std::int32_t fullWidth() const { return intFullWidth; }
    AutoDrag& drag() const { return *m_drag; }
    // The identity's current stationery (its full path), asked for after every folder scan
    // and apply: its miniature wears a frame of its own and is the first selected.
    void setCurrentStationery(std::function<QString()> current) { m_current = std::move(current); }
    // The miniature the keyboard works on (a visible frame); 0 when none.
    int selected() const { return m_selected; }
    // Selects miniature k and, with scroll, brings it into view.
    void select(int k, bool scroll = true);
    // Applies miniature k as a click on it does.
    void applyThumb(int k) { onDrop(k); }
    // The miniature that shows the current stationery; 0 when none of them does.
    int current() const { return m_currentK; }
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
    // Miniature k shows the current stationery (0: none does).
    void markCurrent(int k);
    void ScrollForm(std::uint8_t direction, std::int32_t newVal);
    void removeThumbs();
    void resetScrolling();
    void onDrop(int k);
    // Moves the vertical bar to v, kept within its range; the grid follows through Change.
    void scrollTo(int v);
    void scrollIntoView(int k);
    void placeMark(QWidget* mark, int k);
    void addSlice();

    SettingsStore& m_settings;
    ThumbnailService* m_service;
    ApplyFn m_apply;

    WebThumbCtl* m_template;
    ScrollBar* m_vscroll;
    ScrollBar* m_hscroll;
    AutoDrag* m_drag;
    std::vector<QPointer<WebThumbCtl>> m_thumbs; // element k is m_thumbs[k - 1]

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
    // The files of the running scan not added yet: m_queue from m_queued on, in m_queuePath.
    QStringList m_queue;
    qsizetype m_queued = 0;
    QString m_queuePath;
    QTimer* m_sliceTimer;
    QTimer* m_restTimer;
    QPointer<WebThumbCtl> m_resting; // the miniature under the pointer
    QPoint m_pointerAt; // where the pointer was last seen (screen)
};

} // namespace qb
