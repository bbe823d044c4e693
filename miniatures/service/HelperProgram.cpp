#include "miniatures/service/HelperProgram.h"
#include <QCoreApplication>
#include <QFileInfo>

namespace qb {

// Where an installed Quillbrook keeps the helpers users never start themselves, seen from
// the folder of its programs ("../libexec/quillbrook").
#ifndef QB_HELPER_DIR_FROM_BIN
#define QB_HELPER_DIR_FROM_BIN "../libexec/quillbrook"
#endif

#ifndef QB_BINARY_DIR
#define QB_BINARY_DIR ""
#endif

// An installed program never runs helpers out of the tree it was built in: that tree may
// be gone, stale, or writable by others.
bool runsFromBuildTree()
{
    if (!QCoreApplication::instance())
        return true;
    const QString tree = QStringLiteral(QB_BINARY_DIR);
    return !tree.isEmpty() && (QCoreApplication::applicationDirPath() + QLatin1Char('/')).startsWith(tree + QLatin1Char('/'));
}

QString helperProgram(const QString& name, const QString& buildTreePath)
{
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        for (const QString& candidate : {dir + name, dir + QStringLiteral(QB_HELPER_DIR_FROM_BIN "/") + name}) {
            if (QFileInfo(candidate).isExecutable())
                return QFileInfo(candidate).absoluteFilePath();
        }
    }
    if (!buildTreePath.isEmpty() && QFileInfo(buildTreePath).isExecutable() && runsFromBuildTree())
        return buildTreePath;
    return {};
}

} // namespace qb
