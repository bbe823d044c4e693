#include "miniatures/service/HelperProgram.h"
#include <QCoreApplication>
#include <QFileInfo>

namespace qb {

// Where an installed Quillbrook keeps the helpers users never start themselves, seen from
// the folder of its programs ("../libexec/quillbrook").
#ifndef QB_HELPER_DIR_FROM_BIN
#define QB_HELPER_DIR_FROM_BIN "../libexec/quillbrook"
#endif

QString helperProgram(const QString& name, const QString& buildTreePath)
{
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        for (const QString& candidate : {dir + name, dir + QStringLiteral(QB_HELPER_DIR_FROM_BIN "/") + name}) {
            if (QFileInfo(candidate).isExecutable())
                return QFileInfo(candidate).absoluteFilePath();
        }
    }
    if (!buildTreePath.isEmpty() && QFileInfo(buildTreePath).isExecutable())
        return buildTreePath;
    return {};
}

} // namespace qb
