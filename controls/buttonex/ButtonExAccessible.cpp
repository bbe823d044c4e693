/*
 * Exposes each ButtonEx to assistive technology through a QAccessibleWidget subclass, which a
 * factory registered once with QAccessible creates whenever Qt asks for an interface for a
 * qb::ButtonEx. Name, description and shortcut come from the button's caption, tooltip and access
 * key unless an accessible name or description is set. State follows the painted face. The single
 * press action is carried out later, from the event loop, through the same Click event the button
 * raises itself.
 */
#include "controls/buttonex/ButtonExAccessible.h"
#include "controls/buttonex/ButtonEx.h"
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

namespace qb {

namespace {

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Only widgets reported as qb::ButtonEx get this interface; returning null leaves the object
    // to Qt's other factories.
    if (className == QLatin1String("qb::ButtonEx") && object && object->isWidgetType())
        return new ButtonExAccessible(static_cast<ButtonEx*>(object));
    return nullptr;
}

} // namespace

void installButtonExAccessibility()
{
    // A function-local static is initialised once, so later calls never register the factory a
    // second time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

ButtonExAccessible::ButtonExAccessible(ButtonEx* button) : QAccessibleWidget(button, QAccessible::Button) {}

ButtonEx* ButtonExAccessible::button() const { return static_cast<ButtonEx*>(widget()); }

QString ButtonExAccessible::spokenCaption(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Example: "&Save && Exit" reads "Save & Exit"; a lone trailing "&" is dropped.
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&')
                out += u'&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

QString ButtonExAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: {
        const QString set = widget()->accessibleName();
        return set.isEmpty() ? spokenCaption(button()->Caption()) : set;
    }
    case QAccessible::Description: {
        const QString set = widget()->accessibleDescription();
        return set.isEmpty() ? button()->ToolTipText() : set;
    }
    case QAccessible::Accelerator:
        // The access key becomes its mnemonic sequence, such as Alt+S for the key S, in the
        // platform's own wording; with no key there is no accelerator.
        return button()->accessKey().isEmpty()
                   ? QString()
                   : QKeySequence::mnemonic(QLatin1Char('&') + button()->accessKey()).toString(QKeySequence::NativeText);
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ButtonExAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.disabled = !button()->Enabled();
    s.pressed = button()->DrawnState() == ButtonEx::Down;
    s.focusable = button()->Enabled() && button()->focusPolicy() != Qt::NoFocus;
    s.focused = button()->hasFocus();
    return s;
}

QStringList ButtonExAccessible::actionNames() const
{
    return button()->Enabled() ? QStringList{pressAction()} : QStringList{};
}

void ButtonExAccessible::doAction(const QString& actionName)
{
    if (actionName != pressAction() || !button()->Enabled())
        return;
    // After the caller (a screen reader's request, answered over the bus) has had its reply:
    // a click may open a modal window, which runs an event loop of its own.
    QPointer<ButtonEx> b = button();
    // The button is the timer's context, so the click is dropped if the button is deleted first,
    // and it is checked again for being enabled when the timer fires.
    QTimer::singleShot(0, b, [b] {
        if (b && b->Enabled())
            b->RaiseByName(QStringLiteral("Click"));
    });
}

QStringList ButtonExAccessible::keyBindingsForAction(const QString& actionName) const
{
    const QString key = text(QAccessible::Accelerator);
    return actionName == pressAction() && !key.isEmpty() ? QStringList{key} : QStringList{};
}

} // namespace qb
