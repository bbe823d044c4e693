#pragma once
// quillbrook-reg: look into a prefix's registry and prepare it, in the manner of reg.exe.
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace qb {

// args without the program name. Returns the exit status: 0 done, 1 failed (the registry
// is then unchanged and `err` says why).
int runRegTool(const QStringList& args, const QString& prefixRoot, QTextStream& out, QTextStream& err, QTextStream& in);

} // namespace qb
