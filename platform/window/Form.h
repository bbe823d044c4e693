#pragma once
// A top-level window whose outer frame is addressed in twips, screen coordinates.
// Name() is the window's name (its objectName), used e.g. as a settings section.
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

} // namespace qb
