#pragma once
// Quillbrook's helper programs (the render worker, the browser-engine refiner) are looked
// for beside the running program, then in the helper folder of an installed Quillbrook
// (libexec/quillbrook beside its bin), and then where the build tree puts them.
#include <QString>

namespace qb {

// `name`: the program's file name; `buildTreePath`: where the build tree puts it, or empty.
// Empty when none is an executable.
QString helperProgram(const QString& name, const QString& buildTreePath);

// Whether the running program is one of the build tree's (or there is no application
// object, as in tests of the parts): only those use the build tree's helpers.
bool runsFromBuildTree();

} // namespace qb
