/*
 * A frameless tool-tip window that shows a page at a fixed size with its file name centred below
 * it. It never takes focus or mouse input. showPage loads the page into the WebThumbCtl, sets the
 * name, fits the window to its contents, then places it beside another window and shows it.
 * fileName reads the name back from the label.
 */
#include "browser/LargerView.h"
#include "platform/thumbnail/WebThumbCtl.h"
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

LargerView::LargerView(ThumbnailService* service)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("largerView"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(170, 170, 204)); // the windows' own background
    setPalette(pal);

    m_page = new WebThumbCtl(service, this);
    m_page->setFixedSize(kPageWidth, kPageHeight);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(m_page);
    layout->addWidget(m_name);
}

// Returns whatever showPage last put in the label. Before the first showPage, the label is empty.
QString LargerView::fileName() const { return m_name->text(); }

void LargerView::showPage(const QString& fullPath, const QString& fileName, const QWidget* beside, int near)
{
    m_page->setProperty1(fullPath);
    m_name->setText(fileName);
    // The window is sized before it is placed, because placing it uses width() and height().
    adjustSize();
    // To the right of the window when the screen has room there, else to its left; as high
    // as the miniature, kept on the screen.
    const QRect frame = beside->frameGeometry();
    const QScreen* screen = beside->screen() ? beside->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
    int x = frame.right() + 1;
    // Example: a frame ending at x 999 and a 300-pixel view on a screen ending at 1279 give x
    // 1000. Since 1300 > 1280, the view moves to the left of the frame if that side has room. If
    // neither side has room, it stays on the right.
    if (x + width() > area.right() + 1 && frame.left() - width() >= area.left())
        x = frame.left() - width();
    // The upper bound is raised to at least area.top() because std::clamp needs lo ≤ hi. A view
    // taller than the screen then sits at the top.
    const int y = std::clamp(near, area.top(), std::max(area.top(), area.bottom() + 1 - height()));
    move(x, y);
    show();
    raise();
}

} // namespace qb
