#pragma once
// Where the program's own pictures and stored forms are: built into it, so that it finds
// them wherever it runs from. assetPath("forms/frmMain.form") is ":/assets/forms/frmMain.form".
#include <QString>

namespace qb {

QString assetPath(const QString& relative);

} // namespace qb
