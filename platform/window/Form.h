#pragma once
// A top-level window whose outer frame is addressed in twips, screen coordinates.
// Name() is the window's name (its objectName), used e.g. as a settings section.
#include <QRegion>
#include <QWidget>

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
};

namespace Screen {
double widthTwips();
double heightTwips();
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
