#include "miniatures/service/HelperProgram.h"
#include <QCoreApplication>
#include <QFileInfo>

namespace qb {

QString helperProgram(const QString& name, const QString& buildTreePath)
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    if (!buildTreePath.isEmpty() && QFileInfo(buildTreePath).isExecutable())
        return buildTreePath;
    return {};
}

} // namespace qb
