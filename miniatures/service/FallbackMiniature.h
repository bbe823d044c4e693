#pragma once
// The plain miniature of a page that could not be drawn: its file name and why, on white.
// The renderer draws it for files it refuses, and the app itself for pages whose worker
// never answered (crashed, hung, ran out of memory), so both look the same.
#include <QImage>
#include <QSize>
#include <QString>

namespace qb {

QImage fallbackMiniature(const QString& hostPath, const QString& reason, QSize size);

} // namespace qb
