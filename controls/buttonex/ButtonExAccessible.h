#pragma once
// What a screen reader learns of a ButtonEx: a push button named by its caption (the
// access key's "&" taken out, the key itself given as the shortcut), disabled or pressed as
// painted, with a press action that clicks it as its access key does.
#include <QAccessibleWidget>

namespace qb {

class ButtonEx;

class ButtonExAccessible : public QAccessibleWidget {
public:
    explicit ButtonExAccessible(ButtonEx* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The caption as it reads: every single "&" dropped, "&&" as one "&".
    static QString spokenCaption(const QString& caption);

private:
    ButtonEx* button() const;
};

// Makes the interface above the one of every ButtonEx; done once, by the first button made.
void installButtonExAccessibility();

} // namespace qb
