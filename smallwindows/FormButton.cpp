#include "smallwindows/FormButton.h"
#include "assets/Assets.h"
#include "platform/forms/Twips.h"

namespace qb {

ButtonEx* placeFormButton(QWidget* window, const QString& formAsset, const char* name, double left, double top)
{
    ButtonEx* b = ButtonEx::load(window, assetPath(formAsset), QLatin1String(name));
    if (!b)
        b = new ButtonEx(window);
    b->setObjectName(QLatin1String(name));
    // 825 x 465 twips: the stored size to the pixel.
    twips::setGeometry(b, QRectF(left, top, 825, 465));
    QObject::connect(b, &ButtonEx::KeyUp, b, [b](short keyCode, short shift) {
        constexpr short kSpace = 0x20, kEnter = 0x0D; // the key codes the button reports
        if (shift == 0 && (keyCode == kSpace || keyCode == kEnter) && b->Enabled())
            b->RaiseByName(QStringLiteral("Click"));
    });
    return b;
}

} // namespace qb
