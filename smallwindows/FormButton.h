#pragma once
// A window's skinned push button as stored with the window (its .form file under the
// assets), placed by the window's layout.
#include "controls/buttonex/ButtonEx.h"

namespace qb {

// The button `name` of the form file `formAsset` (relative to the assets), at (`left`,
// `top`) twips in `window` and the stored 825 x 465 twips. A program without its assets
// still gets a working button of that name. The window clicks it when Space or Enter is
// let go while it has the focus (the button itself only reports keys), so that the keyboard
// alone can use it.
ButtonEx* placeFormButton(QWidget* window, const QString& formAsset, const char* name, double left, double top);

} // namespace qb
