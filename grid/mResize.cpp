#include "grid/mResize.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/Form.h"
#include "helpers/mGlobalFunctions.h"
#include <QRect>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qb {

namespace {

// Text to a 32-bit whole number, halves to even. A text that is not a number (edited by
// hand, or the empty text of a failed read) counts as 0, as if nothing were stored.
std::int32_t toWhole(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(r);
}

// A twips value as the decimal text of a 32-bit float: whole numbers as digits alone.
QString toText(double twips) { return QString::number(static_cast<float>(twips), 'g', 9); }

} // namespace

void RestoreFormPlacement(const SettingsStore& store, Form& form)
{
    if (form.isMinimizedState())
        return;
    DoEvents();
    const QString section = form.Name();
    const QString zero = QStringLiteral("0");
    std::int32_t L = toWhole(ReadAppSetting(store, section, QStringLiteral("Left"), zero));
    std::int32_t T = toWhole(ReadAppSetting(store, section, QStringLiteral("Top"), zero));
    std::int32_t W = toWhole(ReadAppSetting(store, section, QStringLiteral("Width"), zero));
    std::int32_t H = toWhole(ReadAppSetting(store, section, QStringLiteral("Height"), zero));
    const auto centredLeft = static_cast<std::int32_t>(std::nearbyint(Screen::widthTwips() / 2 - form.Width() / 2));
    const auto centredTop = static_cast<std::int32_t>(std::nearbyint(Screen::heightTwips() / 2 - form.Height() / 2));
    if (L == 0)
        L = centredLeft;
    if (T == 0)
        T = centredTop;
    if (W == 0)
        W = static_cast<std::int32_t>(std::nearbyint(form.Width()));
    if (H == 0)
        H = static_cast<std::int32_t>(std::nearbyint(form.Height()));
    // A window left on a monitor that has gone since would open where nobody can reach it;
    // one that still shows a part of itself stays where the user put it.
    if (!Screen::showsAnyPart(QRect(form.toPixelsX(L), form.toPixelsY(T), form.toPixelsX(W), form.toPixelsY(H)))) {
        L = centredLeft;
        T = centredTop;
    }
    form.Move(L, T, W, H);
    form.show();
}

void SaveFormPlacement(SettingsStore& store, const Form& form)
{
    const QString section = form.Name();
    if (form.isMinimizedState())
        return;
    // The four values reach the disk together.
    const SettingsBatch batch(store);
    SaveAppSetting(store, section, QStringLiteral("Left"), toText(form.Left()));
    SaveAppSetting(store, section, QStringLiteral("Top"), toText(form.Top()));
    SaveAppSetting(store, section, QStringLiteral("Width"), toText(form.Width()));
    SaveAppSetting(store, section, QStringLiteral("Height"), toText(form.Height()));
}

} // namespace qb
