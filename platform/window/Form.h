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
    // The outer frame in the window system's own pixels, which differ from the toolkit's at a
    // scale other than 1. Twips are turned into these and back directly: the toolkit's whole
    // pixels would round a place by up to a device pixel each way, so that two windows meant
    // to touch stand a pixel apart and a stored place moves at every start.
    QRect outerRectDevice() const;
    void setOuterRectDevice(const QRect& outer);
    double twipsPerDevicePixelX() const;
    double twipsPerDevicePixelY() const;
    // True once the window system has kept the window elsewhere than where it was put, also
    // when asked again: it places the window itself, and its place is not the program's.
    bool placedByWindowSystem() const { return m_placedByWindowSystem; }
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
    // The frame's margins in device pixels, as the window system has them.
    QMargins frameMarginsDevice() const;
    // Puts the frame's top-left corner on a device pixel the toolkit's whole pixels cannot name.
    void placeFrameNatively(const QPoint& device);
    qreal ratio() const;

    // The outer rectangle last asked for, device pixels. It is what the window reads back until the window
    // has been on screen for kSettleMs, and then it is checked: a frame that does not stand
    // there is moved once more.
    static constexpr int kSettleMs = 100;
    static constexpr int kLookAgainMs = 600;
    bool m_lookedAgain = false;
    int m_placements = 0; // placements asked for, so that a later look spares a newer one
    std::optional<QRect> m_requested;
    bool m_retried = false;
    bool m_placedByWindowSystem = false;
    QTimer m_settleTimer;
    FrameWatch* m_frameWatch = nullptr;
};

namespace Screen {
double widthTwips();
double heightTwips();
// Whether any part of the rectangle (pixels, screen coordinates) lies on some screen.
bool showsAnyPart(const QRect& rectPx);
// Whether enough of the title bar at the top of the outer frame (pixels) lies on some screen
// for the user to grab it: a window whose title bar is above every screen cannot be moved
// back.
bool showsTitleBar(const QRect& outerPx);
// False where the window system neither places windows nor tells where they stand (native
// Wayland): there a window's place reads back as made up, and is not worth keeping.
bool positionsKnown();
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
