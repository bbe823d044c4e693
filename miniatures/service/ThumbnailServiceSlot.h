// What the service's source files share and nobody else sees: a worker slot and the
// marks the service puts on the pictures it hands out.
#pragma once

#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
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

} // namespace thumbnailservice

} // namespace qb
