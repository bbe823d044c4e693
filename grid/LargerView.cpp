#include "grid/LargerView.h"
#include "controls/webthumb/WebThumbCtl.h"
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

LargerView::LargerView(ThumbnailService* service)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput)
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

QString LargerView::fileName() const { return m_name->text(); }

void LargerView::showPage(const QString& fullPath, const QString& fileName, const QWidget* beside, int near,
                          int pointerX)
{
    m_page->setProperty1(fullPath);
    m_name->setText(fileName);
    adjustSize();
    // To the right of the window when the screen has room there, else to its left; where
    // neither side has room, on the roomier side and kept on the screen, then over the far
    // part of the grid rather than over the miniature it shows. As high as the miniature.
    const QRect frame = beside->frameGeometry();
    const QScreen* screen = beside->screen() ? beside->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
    const int roomRight = area.right() - frame.right();
    const int roomLeft = frame.left() - area.left();
    int x = 0;
    if (roomRight >= width())
        x = frame.right() + 1;
    else if (roomLeft >= width())
        x = frame.left() - width();
    else
        x = pointerX >= frame.center().x() ? area.left() : area.right() + 1 - width();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - width()));
    const int y = std::clamp(near, area.top(), std::max(area.top(), area.bottom() + 1 - height()));
    move(x, y);
    show();
    raise();
}

} // namespace qb
