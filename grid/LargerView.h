#pragma once
// A larger view of one stationery page beside the thumbnail window: the page at 480 x 640
// pixels with its file name under it, drawn by the same thumbnail service as the grid.
// It never takes the focus or the pointer's clicks from the grid.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace qb {

class ThumbnailService;
class WebThumbCtl;

class LargerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageWidth = 480;
    static constexpr int kPageHeight = 640;

    explicit LargerView(ThumbnailService* service);

    // Shows fullPath (a Windows path, as the miniature holds it) named fileName beside
    // `beside` (a window), at the height of `near`; pointerX is where the miniature stands
    // across (screen coordinates), which the view keeps clear of when it must overlap.
    void showPage(const QString& fullPath, const QString& fileName, const QWidget* beside, int near, int pointerX);

    WebThumbCtl* page() const { return m_page; }
    QString fileName() const;

private:
    WebThumbCtl* m_page;
    QLabel* m_name;
};

} // namespace qb
