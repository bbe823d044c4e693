#pragma once
// The small window at start that asks which Wine prefix to work on, when more than one
// holds Outlook Express: one line per prefix with where it comes from and what it holds.
// An ordinary modal dialog: Enter or a double-click takes the selected line, Escape or the
// close box takes none.
#include "oesettings/MailPrefixes.h"
#include <QDialog>
#include <optional>

class QListWidget;

namespace qb {

class frmChoosePrefix : public QDialog {
    Q_OBJECT
public:
    // `selected` is the root whose line is selected at first (the first line when absent).
    explicit frmChoosePrefix(const QList<MailPrefix>& prefixes, const QString& selected = {}, QWidget* parent = nullptr);

    // The root of the selected line once accepted.
    QString chosen() const;
    QListWidget* list() const { return m_list; }

    // Shows the window and waits for the answer; nullopt when the user took none.
    static std::optional<QString> ask(const QList<MailPrefix>& prefixes, const QString& selected = {});

private:
    QListWidget* m_list;
};

} // namespace qb
