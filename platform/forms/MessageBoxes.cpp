#include "platform/forms/MessageBoxes.h"
#include "platform/forms/ModalLoops.h"
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QStyle>

namespace qb {

std::unique_ptr<QMessageBox> QtMessageBoxes::build(QWidget* parent, const QString& text, const QString& title)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    // A box sizes itself to its text, and a short text leaves too little room for the title
    // beside the window manager's buttons: the title bar then reads "Qu…ok". The title is
    // drawn by the window manager in a font we cannot ask for, so allow for a bold one a
    // little larger than ours, plus the icon and three buttons of a usual title bar.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const int buttons = 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(title) + buttons;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

void QtMessageBoxes::show(QWidget* parent, const QString& text, const QString& title)
{
    // The program is ending: nobody would answer it, and its loop would return at once.
    if (ModalLoops::ending())
        return;
    build(parent, text, title)->exec();
}

} // namespace qb
