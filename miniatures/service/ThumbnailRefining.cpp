// The refiner: the one browser-engine process that redraws finished miniatures finer.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/ThumbnailServiceSlot.h"
#include <QFileInfo>
#include <climits>

namespace qb {

using namespace thumbnailservice;

void ThumbnailService::queueRefine(const Key& key, quint64 generation)
{
    if (!refinerAvailable() || m_refineInFlight.contains(key) || m_refineRefused.contains(key)
        || generation != m_generation.value(key.path))
        return;
    const int priority = lowestPriority(key);
    if (priority == INT_MAX)
        return; // nobody shows it any more
    Job job;
    job.id = m_nextJob++;
    job.key = key;
    job.generation = generation;
    job.force = true;
    job.priority = priority;
    job.seq = m_nextSeq++;
    m_refineInFlight.insert(key, job.id);
    m_refineQueue.emplace(std::make_pair(job.priority, job.seq), job.id);
    m_refineQueued.insert(job.id, job);
    // Not now: the instant picture is being handed out, and more may follow at once.
    QMetaObject::invokeMethod(this, &ThumbnailService::dispatchRefine, Qt::QueuedConnection);
}

void ThumbnailService::dropRefine(const Key& key)
{
    const auto flight = m_refineInFlight.find(key);
    if (flight == m_refineInFlight.end())
        return;
    const auto q = m_refineQueued.constFind(*flight);
    if (q == m_refineQueued.cend())
        return; // being drawn: finish() drops it if its page changed meanwhile
    m_refineQueue.erase({q->priority, q->seq});
    m_refineQueued.erase(q);
    m_refineInFlight.erase(flight);
}

void ThumbnailService::startRefiner(const QString& folder)
{
    m_refiner = std::make_unique<Slot>();
    m_refiner->folder = folder;
    // It sees the files of that folder and below, and nothing else of the user's.
    m_refiner->worker = std::make_unique<RenderWorker>(m_options.refinerProgram,
                                                       m_options.refinerArguments + QStringList{QStringLiteral("--folder"), folder});
    RenderWorker* worker = m_refiner->worker.get();
    connect(worker, &RenderWorker::ready, this, [this] {
        m_refiner->ready = true;
        m_refinerFailedStarts = 0;
        dispatchRefine();
    });
    connect(worker, &RenderWorker::replied, this, &ThumbnailService::onRefinerReplied);
    connect(worker, &RenderWorker::ended, this, [this](RenderWorker::End, quint64 job) { onRefinerEnded(job); });
    ++m_stats.refinerStarts;
    if (!worker->start()) {
        m_refiner.reset();
        giveUpRefining();
    }
}

void ThumbnailService::giveUpRefining()
{
    m_refinerUnavailable = true;
    m_refineQueue.clear();
    m_refineQueued.clear();
    m_refineInFlight.clear();
}

void ThumbnailService::dispatchRefine()
{
    if (!refinerAvailable())
        return;
    if (m_refineQueue.empty()) {
        if (m_refiner && m_refiner->worker && m_refiner->worker->state() == RenderWorker::State::Idle
            && !m_refinerIdle->isActive())
            m_refinerIdle->start(m_options.refinerIdleMs);
        return;
    }
    // Every miniature first appears, most urgent first: refinement waits for instant
    // renders of the same or a more urgent priority.
    const auto top = m_refineQueue.begin();
    if (!m_queue.empty() && m_queue.begin()->first.first <= top->first.first)
        return;
    const QString folder = QFileInfo(m_refineQueued.value(top->second).key.path).absolutePath();
    if (m_refiner && m_refiner->worker && folder != m_refiner->folder
        && !folder.startsWith(m_refiner->folder + QLatin1Char('/'))) {
        // A refiner sees one folder: once it is done with its page, a fresh one for this one.
        if (m_refiner->worker->state() != RenderWorker::State::Idle)
            return;
        m_refinerIdle->stop();
        m_refiner->worker.release()->abandon();
        m_refiner.reset();
    }
    if (!m_refiner || !m_refiner->worker) {
        startRefiner(folder);
        return; // it says when it is ready
    }
    if (m_refiner->worker->state() != RenderWorker::State::Idle)
        return;
    m_refinerIdle->stop();
    m_refiner->job = m_refineQueued.take(top->second);
    m_refineQueue.erase(top);
    RenderRequest request;
    request.id = m_refiner->job.id;
    request.path = m_refiner->job.key.path;
    request.size = drawnSize(m_refiner->job.key.size);
    request.renderSize = renderSize(request.size);
    request.force = true;
    if (m_disk)
        request.diskCacheRoot = m_disk->root();
    // Stamped before it is drawn: a change meanwhile makes the entry stale, not wrongly current.
    m_refiner->page = XdgThumbnailCache::stamp(request.path);
    m_refiner->worker->send(request, m_options.refinePageTimeoutMs);
}

void ThumbnailService::onRefinerReplied(const RenderReply& reply)
{
    const Job job = m_refiner->job;
    m_refiner->job = Job{};
    if (const auto flight = m_refineInFlight.find(job.key); flight != m_refineInFlight.end() && *flight == job.id)
        m_refineInFlight.erase(flight);
    const bool nonsense = reply.image.size() != drawnSize(job.key.size);
    if (nonsense || reply.failed) {
        // The instant picture stays. A refiner that answers nonsense is not trusted again.
        m_refineRefused.insert(job.key);
        if (nonsense)
            m_refiner->worker.release()->abandon();
        dispatchRefine();
        return;
    }
    // The helper stamps nothing: the page is kept as it was when it was sent.
    RenderReply kept = reply;
    kept.page = m_refiner->page;
    keepToPageFolder(job.key.path, kept);
    keepOnDisk(job, kept);
    dispatchRefine();
    post(Result{job.id, job.key, job.generation, atSize(kept.image, job.key.size), kept.dependencies, kept.stamps, true});
}

void ThumbnailService::onRefinerEnded(quint64 jobId)
{
    // Inside the worker's own signal: it goes later.
    m_refiner->worker.release()->deleteLater();
    const Job job = m_refiner->job;
    const bool wasReady = m_refiner->ready;
    m_refiner.reset();
    m_refinerIdle->stop();
    if (!wasReady && ++m_refinerFailedStarts >= kMaxFailedStarts) {
        // No display it can use, a broken install: the instant miniatures stay.
        giveUpRefining();
        return;
    }
    if (jobId && jobId == job.id) {
        ++m_stats.refinerFailures;
        m_refineRefused.insert(job.key);
        if (const auto flight = m_refineInFlight.find(job.key); flight != m_refineInFlight.end() && *flight == job.id)
            m_refineInFlight.erase(flight);
    }
    dispatchRefine(); // a fresh refiner for the pages still waiting
}

void ThumbnailService::stopIdleRefiner()
{
    if (!m_refiner || !m_refiner->worker || m_refiner->worker->state() != RenderWorker::State::Idle
        || !m_refineQueue.empty())
        return;
    // Its input closes and it quits, handing all its memory back.
    m_refiner->worker.release()->abandon();
    m_refiner.reset();
    ++m_stats.refinerStops;
}

} // namespace qb
