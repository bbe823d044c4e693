/*
 * Builds a modal list dialog with one line per prefix, each line carrying its root in the item's
 * user data. chosen reads that root back from the current line. ask runs the dialog and turns a
 * cancel, or an empty root, into no answer.
 */
#include "smallwindows/frmChoosePrefix.h"
#include "helpers/mGlobalFunctions.h"
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

frmChoosePrefix::frmChoosePrefix(const QList<MailPrefix>& prefixes, const QString& selected, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChoosePrefix"));
    setWindowTitle(QStringLiteral("%1: choose a Wine prefix").arg(kAppTitle));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Outlook Express is installed in more than one Wine prefix. Which one "
                                            "should Quillbrook work on? It remembers your choice; start it with "
                                            "--choose-prefix to choose again."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("prefixes"));
    for (const MailPrefix& p : prefixes) {
        // Each line holds two rows: the root and its source, then the mail description indented
        // beneath.
        auto* item = new QListWidgetItem(QStringLiteral("%1  (%2)\n    %3").arg(p.root, p.source, describeMail(p)), m_list);
        // The root is stored apart from the display text, so chosen returns it exactly as given.
        item->setData(Qt::UserRole, p.root);
        item->setToolTip(p.root);
        // If several prefixes share the selected root, the last of them ends up as the current
        // line.
        if (p.root == selected)
            m_list->setCurrentItem(item);
    }
    // When selected matches no root, the first line is preselected. An empty list leaves no line
    // current, and chosen then returns an empty string.
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Use this prefix"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter or a double-click on a line accepts at once, just as the OK button does.
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    resize(820, 320);
}

QString frmChoosePrefix::chosen() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

std::optional<QString> frmChoosePrefix::ask(const QList<MailPrefix>& prefixes, const QString& selected)
{
    frmChoosePrefix dialog(prefixes, selected);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
        return std::nullopt;
    return dialog.chosen();
}

} // namespace qb
