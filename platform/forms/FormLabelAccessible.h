#pragma once
// What a screen reader learns of a FormLabel: its caption as static text, or, for a link
// label, a link named by its caption with a press action that clicks it. The tool tip is
// the description.
#include <QAccessibleWidget>

namespace qb {

class FormLabel;

class FormLabelAccessible : public QAccessibleWidget {
public:
    explicit FormLabelAccessible(FormLabel* label);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    FormLabel* label() const;
};

// Done once, by the first label made.
void installFormLabelAccessibility();

} // namespace qb
