/*
 * Gives screen readers a FormLabelAccessible for each FormLabel through a factory registered once
 * with QAccessible. The interface reads the label on every query, so a label switched to or from a
 * link changes its role, state and actions at once.
 */
#include "platform/forms/FormLabelAccessible.h"
#include "platform/forms/FormLabel.h"
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // The widget-type check keeps non-widget objects out of the cast.
    if (className == QLatin1String("qb::FormLabel") && object && object->isWidgetType())
        return new FormLabelAccessible(static_cast<FormLabel*>(object));
    return nullptr;
}

} // namespace

void installFormLabelAccessibility()
{
    // A function-local static runs its initializer once, so later labels do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

FormLabelAccessible::FormLabelAccessible(FormLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

FormLabel* FormLabelAccessible::label() const { return static_cast<FormLabel*>(widget()); }

QAccessible::Role FormLabelAccessible::role() const
{
    return label()->isLink() ? QAccessible::Link : QAccessible::StaticText;
}

QString FormLabelAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: {
        const QString set = widget()->accessibleName();
        // An accessible name set on the widget wins over the caption.
        return set.isEmpty() ? label()->Caption() : set;
    }
    case QAccessible::Description: {
        const QString set = widget()->accessibleDescription();
        // The promotional link's tool tip repeats its caption: said once is enough.
        const QString tip = label()->toolTip() == label()->Caption() ? QString() : label()->toolTip();
        return set.isEmpty() ? tip : set;
    }
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State FormLabelAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    if (label()->isLink())
        s.linked = true;
    return s;
}

QStringList FormLabelAccessible::actionNames() const
{
    return label()->isLink() ? QStringList{pressAction()} : QStringList{};
}

void FormLabelAccessible::doAction(const QString& actionName)
{
    if (actionName != pressAction() || !label()->isLink())
        return;
    // Answered first; the click opens a browser, which may take its time.
    QPointer<FormLabel> l = label();
    // The QPointer, and the label as the timer's context, drop the click if the label is deleted
    // before the queued call runs.
    QTimer::singleShot(0, l, [l] {
        if (l)
            emit l->Click();
    });
}

} // namespace qb
