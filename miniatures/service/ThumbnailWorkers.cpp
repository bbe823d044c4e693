// The service's render workers: starting them, handing them pages, and what they answer.
#include "miniatures/service/FallbackMiniature.h"
#include "miniatures/service/PageFolder.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/ThumbnailServiceSlot.h"
#include <QFileInfo>
#include <QSet>

namespace qb {

using namespace thumbnailservice;

// Readiness and the folder are reset before any early return, so even a slot that gets no worker
// reads as not ready and not tied to any folder.
void ThumbnailService::startWorker(Slot& slot)
{
    slot.ready = false;
    slot.folder.clear();
    // Once the service is unavailable no worker is started again, and the next dispatch fails
    // every queued job.
    if (!m_unavailable.isEmpty())
        return;
    const QString program = m_options.workerProgram.isEmpty() ? defaultWorkerProgram() : m_options.workerProgram;
    if (program.isEmpty()) {
        m_unavailable = QStringLiteral("quillbrook-thumbnailer is missing");
        return;
    }
    slot.worker = std::make_unique<RenderWorker>(program, m_options.workerArguments);
    RenderWorker* worker = slot.worker.get();
    // Only deaths before this signal count toward kMaxFailedStarts, so reaching ready clears the
    // count. It dispatches at once so the new worker gets a page without waiting.
    connect(worker, &RenderWorker::ready, this, [this, &slot] {
        slot.ready = true;
        m_failedStarts = 0;
        dispatch();
    });
    connect(worker, &RenderWorker::replied, this, [this, &slot](const RenderReply& r) { onReplied(slot, r); });
    connect(worker, &RenderWorker::ended, this,
            [this, &slot](RenderWorker::End how, quint64 job) { onWorkerEnded(slot, int(how), job); });
    ++m_stats.workerStarts;
    // A worker that cannot be started makes the whole service unavailable, not just this slot. Its
    // reason then becomes the failure text of every queued job.
    if (!worker->start()) {
        m_unavailable = QStringLiteral("the renderer could not be started (%1)").arg(worker->error());
        slot.worker.reset();
    }
}

// m_dispatching stops re-entry: poll, send and startWorker can lead to handlers such as onReplied
// that call dispatch again. The inner call returns at once and the outer loop carries on.
void ThumbnailService::dispatch()
{
    if (m_dispatching)
        return;
    m_dispatching = true;
    if (!m_unavailable.isEmpty()) {
        // Nothing will ever draw these: each gets its plain miniature, once.
        const QList<Job> jobs = m_queued.values();
        m_queue.clear();
        m_queued.clear();
        for (const Job& job : jobs)
            failJob(job, m_unavailable);
        m_dispatching = false;
        return;
    }
    // Replies that came in while the user-interface thread was busy elsewhere (adding a
    // thousand controls, say) are taken now, so that their workers get the next page at
    // once instead of idling until the event loop turns.
    for (auto& slot : m_slots)
        if (slot->worker && slot->worker->state() == RenderWorker::State::Busy)
            slot->worker->poll();
    // Pages go out in m_queue order, the smallest (priority, seq) pair first, one page for each
    // idle slot.
    for (auto& slot : m_slots) {
        if (m_queue.empty())
            break;
        if (!slot->worker || slot->worker->state() != RenderWorker::State::Idle)
            continue;
        const auto first = m_queue.begin();
        const QString folder = QFileInfo(m_queued.value(first->second).key.path).absolutePath();
        // The slash keeps siblings apart: a worker tied to /pages/a takes /pages/a/b/x.html but
        // not /pages/ab/x.html. A slot with no folder yet takes any page.
        if (!slot->folder.isEmpty() && folder != slot->folder && !folder.startsWith(slot->folder + QLatin1Char('/'))) {
            // A worker reads only the folder of its first page: the page waits for a
            // fresh one.
            slot->worker.release()->abandon();
            // The page stays queued and the new worker is not idle yet, so the loop moves on to
            // the next slot; the ready signal dispatches again later.
            startWorker(*slot);
            continue;
        }
        slot->folder = folder;
        // The job leaves m_queued and m_queue together, so the two never disagree about what is
        // waiting.
        slot->job = m_queued.take(first->second);
        m_queue.erase(first);
        RenderRequest request;
        request.id = slot->job.id;
        request.path = slot->job.key.path;
        // The worker draws at most kMaxSide a side, and atSize scales its answer back to the key's
        // size when the reply arrives.
        request.size = drawnSize(slot->job.key.size);
        request.renderSize = renderSize(request.size);
        request.force = slot->job.force;
        if (m_disk)
            request.diskCacheRoot = m_disk->root();
        const Job job = slot->job;
        if (!slot->worker->send(request, m_options.pageTimeoutMs)) {
            // The worker went between two pages; the page waits for the next one.
            m_queue.emplace(std::make_pair(job.priority, job.seq), job.id);
            m_queued.insert(job.id, job);
        }
    }
    m_dispatching = false;
    dispatchRefine();
}

void ThumbnailService::onReplied(Slot& slot, const RenderReply& answered)
{
    // The slot's job is taken and cleared first, so whatever branch follows, the slot no longer
    // claims a page.
    RenderReply reply = answered;
    const Job job = slot.job;
    slot.job = Job{};
    // Only the exact drawn size is accepted: asked for 200x150, a 200x149 picture restarts the
    // worker and fails the page.
    if (reply.image.size() != drawnSize(job.key.size)) {
        // Not what was asked for: a worker in that state is not trusted with another page.
        slot.worker.release()->abandon();
        startWorker(slot);
        ++m_stats.workerFailures;
        failJob(job, QStringLiteral("the renderer gave no usable answer"));
        dispatch();
        return;
    }
    if (reply.status == RenderReply::Status::FromDisk)
        ++m_stats.diskHits;
    else
        ++m_stats.renders;
    // Dependencies are narrowed before the disk write and the result, so both list only files the
    // page may name.
    keepToPageFolder(job.key.path, reply);
    keepOnDisk(job, reply);
    Result r{job.id, job.key, job.generation, atSize(reply.image, job.key.size), reply.dependencies, reply.stamps, false};
    if (reply.failed)
        r.image.setText(kFailureKey, reply.failure.isEmpty() ? QStringLiteral("could not be drawn") : reply.failure);
    else if (reply.refined && reply.status == RenderReply::Status::FromDisk)
        r.refined = true; // the refiner drew it on an earlier run
    // Dispatching before posting hands the now idle worker its next page before the result is
    // delivered.
    dispatch();
    post(std::move(r));
}

void ThumbnailService::onWorkerEnded(Slot& slot, int how, quint64 jobId)
{
    // The worker is inside its own signal: it goes later.
    slot.worker.release()->deleteLater();
    // A death before ready counts as a failed start; ready sets the count back to zero.
    if (!slot.ready)
        ++m_failedStarts;
    QString reason;
    switch (RenderWorker::End(how)) {
    case RenderWorker::End::Crashed: reason = QStringLiteral("the page made the renderer crash"); break;
    case RenderWorker::End::TimedOut:
        // Milliseconds shown as seconds: a 15000 ms timeout reads "took longer than 15 s to draw".
        reason = QStringLiteral("took longer than %1 s to draw").arg(m_options.pageTimeoutMs / 1000.0);
        break;
    case RenderWorker::End::OutOfMemory:
        reason = QStringLiteral("needs more than %1 GB of memory to draw").arg(1);
        break;
    case RenderWorker::End::Garbled: reason = QStringLiteral("the renderer gave no usable answer"); break;
    case RenderWorker::End::NeverReady: reason = QStringLiteral("the renderer did not start"); break;
    case RenderWorker::End::BrokeSandbox:
        reason = QStringLiteral("the page tried something the renderer may not do");
        break;
    }
    const Job job = slot.job;
    slot.job = Job{};
    // After three failed starts in a row the slot gets no new worker. The service becomes
    // unavailable, and the dispatch below fails every queued job.
    if (m_failedStarts >= kMaxFailedStarts)
        m_unavailable = QStringLiteral("the renderer could not be started");
    else
        startWorker(slot);
    // jobId 0 means nothing was in flight. Only a death during this slot's own page blames that
    // page; an idle death fails nothing.
    if (jobId && jobId == job.id) {
        ++m_stats.workerFailures;
        failJob(job, reason);
    }
    dispatch();
}

// Takes out the page itself and any repeats, so [page, a.css, a.css, b.png] becomes [a.css, b.png]
// before filesPageMayName narrows it. Stamps survive only for paths still listed.
void ThumbnailService::keepToPageFolder(const QString& page, RenderReply& reply)
{
    QStringList named;
    QSet<QString> seen{page};
    for (const QString& d : std::as_const(reply.dependencies))
        if (!seen.contains(d)) {
            seen.insert(d);
            named << d;
        }
    reply.dependencies = pagefiles::filesPageMayName(page, named);
    const QSet<QString> kept(reply.dependencies.cbegin(), reply.dependencies.cend());
    QList<XdgThumbnailCache::Stamp> stamps;
    for (const XdgThumbnailCache::Stamp& s : std::as_const(reply.stamps))
        if (kept.contains(s.path))
            stamps << s;
    reply.stamps = stamps;
}

void ThumbnailService::keepOnDisk(const Job& job, const RenderReply& reply)
{
    const QString& hostPath = job.key.path;
    // A disk entry needs a cache, a keep image at exactly renderSize, a known modification time
    // and a stamp taken of this very path. Otherwise nothing is written.
    if (!m_disk || reply.keep.isNull() || reply.keep.size() != renderSize(job.key.size) || reply.page.mtimeMs < 0
        || reply.page.path != hostPath)
        return;
    const auto flavour = XdgThumbnailCache::flavourFor(job.key.size);
    // flavourFor is empty for sizes over 1024 or with no area: such miniatures are not cached on
    // disk.
    if (!flavour)
        return;
    // A failed reply with no reason still gets a text, because store takes an empty failure to
    // mean a good entry.
    const QString failure = !reply.failed            ? QString()
                            : reply.failure.isEmpty() ? QStringLiteral("could not be drawn")
                                                      : reply.failure;
    // Encoding and writing the PNG is the user-interface thread's to spare.
    m_diskWrites.start([root = m_disk->root(), hostPath, flavour = *flavour, image = reply.keep, page = reply.page,
                        stamps = reply.stamps, failure, refined = reply.refined] {
        XdgThumbnailCache(root).store(hostPath, flavour, image, page, stamps, failure, refined);
    });
}

void ThumbnailService::failJob(const Job& job, const QString& reason)
{
    QImage image = fallbackMiniature(job.key.path, reason, job.key.size);
    image.setText(kFailureKey, reason);
    // Only a job of the path's current generation is remembered in m_refused; an older job's
    // failure is still posted but not kept.
    if (job.generation == m_generation.value(job.key.path))
        m_refused.insert(job.key, image);
    post(Result{job.id, job.key, job.generation, image, {}, {}, false});
}

} // namespace qb
