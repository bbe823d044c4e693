#pragma once
// A top-level window whose outer frame is addressed in twips, screen coordinates.
// Name() is the window's name (its objectName), used e.g. as a settings section.
//
// Under a window manager the frame exists only once the window is mapped, and its size is
// the manager's choice. So a window is placed by its frame's top-left corner, which the
// window system honours from the first map; until the window has stood on screen for a
// moment the outer rectangle reads back as placed, and then the window is moved again if
// its frame does not stand where it was put.
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace qb {

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString& name, QWidget* parent = nullptr);

    QString Name() const { return objectName(); }

    // Outer frame, twips.
    double Left() const;
    double Top() const;
    double Width() const;
    double Height() const;
    void setLeft(double twips);
    void setTop(double twips);
    // Move and size the outer frame in one operation.
    void Move(double left, double top, double width, double height);

    // Client area, twips.
    double ScaleWidth() const;
    double ScaleHeight() const;
    void setClientSizeTwips(double width, double height);

    bool isMinimizedState() const { return isMinimized(); }

    // Shows the window modally, owned by owner: centred on it (kept on the owner's screen),
    // above it, the application's other windows taking no input; returns once it has closed.
    void ShowModal(QWidget* owner);

    double twipsPerPixelX() const;
    double twipsPerPixelY() const;
    int toPixelsX(double twips) const;
    int toPixelsY(double twips) const;

    // The outer frame in pixels, screen coordinates.
    QRect outerRectPx() const;
    void setOuterRectPx(const QRect& outer);
    QMargins frameMarginsPx() const;
    // True while a placement waits for the window manager to act on it.
    bool placementPending() const { return m_requested.has_value(); }

protected:
    bool event(QEvent* e) override;

private:
    class FrameWatch;
    void settlePlacement();
    void watchFrame();
    // Where the window system has the frame now, for a window on screen; nullopt where it
    // cannot tell. While the user drags a window by its title bar, a window manager may tell
    // the program its new place only when the drag ends: this sees the window move meanwhile.
    std::optional<QRect> liveOuterRect() const;

    // The outer rectangle last asked for. It is what the window reads back until the window
    // has been on screen for kSettleMs, and then it is checked: a frame that does not stand
    // there is moved once more.
    static constexpr int kSettleMs = 100;
    std::optional<QRect> m_requested;
    bool m_retried = false;
    QTimer m_settleTimer;
    FrameWatch* m_frameWatch = nullptr;
};

namespace Screen {
double widthTwips();
double heightTwips();
// Whether any part of the rectangle (pixels, screen coordinates) lies on some screen.
bool showsAnyPart(const QRect& rectPx);
double twipsPerPixelX();
double twipsPerPixelY();
} // namespace Screen

// Let pending window messages run.
void DoEvents();

// Keep a window above every window that is not topmost; keeps its place and size.
void SetTopmost(QWidget* window);

// Shows the window only within region (window coordinates, pixels); an empty region hides
// all of it. The window keeps the shape until it is given another.
void SetWindowShape(QWidget* window, const QRegion& region);

// Shows the window and paints it at once, so that it is seen before the caller goes on with
// slow work; waits a moment at most for the window system to put it on the screen.
void ShowAndPaint(QWidget* window);

// Puts the window in the middle of the screen it is on (the primary one before it is shown).
void CentreOnScreen(QWidget* window);

} // namespace qb
