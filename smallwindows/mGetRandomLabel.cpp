/*
 * Picks one of eleven fixed promotional texts and sets it as a label's caption and tooltip. The
 * random draw can be passed in, so that tests can fix the choice.
 */
#include "smallwindows/mGetRandomLabel.h"
#include "platform/forms/FormLabel.h"
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace qb {

namespace {

// 24 random bits: every value an exact float below 1.
float drawUnit() { return float(QRandomGenerator::global()->generate() >> 8) / float(1u << 24); }

} // namespace

QStringList PromoTexts()
{
    return {
        QStringLiteral("Inkwell Notes: Write More"),
        QStringLiteral("Parcel Post Pro"),
        QStringLiteral("Lanternlight: Read Easy"),
        QStringLiteral("Quire Calendar"),
        QStringLiteral("Tidy Tray: Clean Desktop"),
        QStringLiteral("Marginalia Reader"),
        QStringLiteral("Paper Lantern Pad: Jot It"),
        QStringLiteral("Signet Signatures"),
        QStringLiteral("Postmark Mailer: Send Smart"),
        QStringLiteral("Click this link!"),
        QStringLiteral("visit Corvinel Software"),
    };
}

int PromoIndex(float r)
{
    const int last = 10;
    // Rounds r times 10 to the nearest whole number: 0.04 gives 0, 0.5 gives 5, 0.96 gives 10.
    // Values outside 0 to 1 are clamped to the ends, so the first and last texts each get half the
    // range of the others.
    return std::clamp(int(std::nearbyint(double(r) * last)), 0, last);
}

void GetRandomLabel(FormLabel& label, const std::function<float()>& draw)
{
    // An empty draw function falls back to the built-in 24-bit random draw.
    const QString text = PromoTexts().at(PromoIndex(draw ? draw() : drawUnit()));
    label.setCaption(text);
    label.setToolTip(text);
}

} // namespace qb
