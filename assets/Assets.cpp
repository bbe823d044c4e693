/*
 * Maps a relative asset name to its path in the built-in Qt resources.
 */
#include "assets/Assets.h"

namespace qb {

QString assetPath(const QString& relative) { return QStringLiteral(":/assets/") + relative; }

} // namespace qb
