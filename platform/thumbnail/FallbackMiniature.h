#pragma once
// The plain miniature of a page that could not be drawn: its file name and why, on white.
// Drawn in the app itself for pages whose worker never answered (crashed, hung, ran out of
// memory); it looks like the renderer's own page for files it refuses.
#include <QImage>
#include <QSize>
#include <QString>

namespace qb {

QImage fallbackMiniature(const QString& hostPath, const QString& reason, QSize size);

} // namespace qb
