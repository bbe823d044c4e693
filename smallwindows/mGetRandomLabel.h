#pragma once
// The promotional caption of a link label, drawn at random from eleven texts.
#include <QStringList>
#include <functional>

namespace qb {

class FormLabel;

// Nine titles of the maker's other products, then "Click this link!" and
// "visit Corvinel Software".
QStringList PromoTexts();

// The text for a draw r in [0, 1): r x 10 rounded to the nearest index, halves to the even
// one, so that the first and the last text come up half as often as each of the others.
int PromoIndex(float r);

// Puts a drawn text into the label's caption and tool tip. draw yields r in [0, 1); by
// default the process's generator, seeded from the system once.
void GetRandomLabel(FormLabel& label, const std::function<float()>& draw = {});

} // namespace qb
