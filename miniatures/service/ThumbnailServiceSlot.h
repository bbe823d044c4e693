// What the service's source files share and nobody else sees: a worker slot and the
// marks the service puts on the pictures it hands out.
#pragma once

#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace qb {

// One worker process and the page it is drawing.
struct ThumbnailService::Slot {
    std::unique_ptr<RenderWorker> worker;
    bool ready = false; // the worker came up (a death before that is a failed start)
    Job job;            // valid while the worker is busy
    XdgThumbnailCache::Stamp page; // the refiner's page as it was sent, for the disk cache
    QString folder;     // the worker reads this folder only, from its first page on; empty: none yet
};

namespace thumbnailservice {

inline const QString kFailureKey = QStringLiteral("Quillbrook::Failure");
inline const QString kRefinedKey = QStringLiteral("Quillbrook::Refined");
// Workers in a row that die before they are ready before the service gives up on them.
inline constexpr int kMaxFailedStarts = 3;

// What a worker is asked to draw for a miniature of `size`: that size, or for a miniature
// larger than a worker draws (a big control on a dense screen) the largest that fits,
// which the service then scales up.
inline QSize drawnSize(QSize size)
{
    const QSize most(rendermessages::kMaxSide, rendermessages::kMaxSide);
    if (size.width() <= most.width() && size.height() <= most.height())
        return size;
    return size.scaled(most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The worker's picture at the miniature's size.
inline QImage atSize(const QImage& drawn, QSize size)
{
    return drawn.size() == size ? drawn : drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace thumbnailservice

} // namespace qb
