/*
 * Keeps subscribed clients supplied with miniatures of pages at given sizes, serving them from an
 * in-memory cache keyed by path, size and modification time, or else queuing a job ordered by
 * priority and then by request order. Results come back through post() into finish(), which stores
 * them and calls each client still waiting on that exact key. A per-page generation counter is
 * bumped on every change the watcher reports, and finish() drops any result drawn for an older
 * generation. m_inFlight maps a key to its job, m_inFlightGeneration lists every queued or running
 * job, and m_queue with m_queued holds only the waiting ones; these maps are kept in step.
 * Refinement uses the same shape with its own queue and maps.
 */
#include "miniatures/service/ThumbnailService.h"
#include "miniatures/service/ThumbnailServiceSlot.h"
#include "miniatures/service/HelperProgram.h"
#include "miniatures/service/PageWatcher.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <climits>

namespace qb {

// Hashes all four fields that operator== compares, so equal keys hash alike; because the
// modification time is included, a page saved anew gets a fresh key.
size_t qHash(const ThumbnailService::Key& k, size_t seed) noexcept
{
    return qHashMulti(seed, k.path, k.size.width(), k.size.height(), k.mtimeMs);
}

// Finished miniatures, least recently used dropped first once the bytes exceed the cap.
// The images are shared with the controls showing them, so a hit costs no copy.
struct ThumbnailService::MemoryCache {
    // QCache's cost limit acts as a byte cap because insert() charges each entry the byte size of
    // its image.
    explicit MemoryCache(qsizetype capBytes) : cache(capBytes) {}

    // An entry whose page has not changed but one of whose files has (while nobody
    // watched it) is dropped.
    const Cached* find(const Key& key)
    {
        // object() also marks the entry as most recently used.
        const Cached* c = cache.object(key);
        if (!c)
            return nullptr;
        // Each stamp holds a dependency's modification time and size as they were when drawn. For
        // example, a style sheet that grew from 1200 to 1300 bytes evicts the entry, and the
        // caller then asks for a fresh render.
        for (const XdgThumbnailCache::Stamp& s : c->stamps) {
            const XdgThumbnailCache::Stamp now = XdgThumbnailCache::stamp(s.path);
            if (now.mtimeMs != s.mtimeMs || now.size != s.size) {
                cache.remove(key);
                return nullptr;
            }
        }
        return c;
    }
    void insert(const Key& key, Cached entry)
    {
        // A null image would otherwise cost 0 and never count against the cap. An image larger
        // than the whole cap is refused by QCache, which deletes it on insert.
        const qsizetype cost = std::max<qsizetype>(1, entry.image.sizeInBytes());
        cache.insert(key, new Cached(std::move(entry)), cost);
    }
    void removePath(const QString& path)
    {
        // The keys are copied first because remove() changes the cache while it is being walked.
        // Every size and modification time of the page goes.
        const QList<Key> keys = cache.keys();
        for (const Key& k : keys)
            if (k.path == path)
                cache.remove(k);
    }

    QCache<Key, Cached> cache;
};

namespace {

using namespace thumbnailservice;
// The page window the renderer lays pages out in: miniatures keep its proportions.
const QSize kPageWindow(640, 853);

// Matches a UNC prefix, or an ASCII letter followed by a colon, so "C:x" counts while "é:" and
// "/c:" do not.
bool looksLikeWindowsPath(const QString& path)
{
    if (path.startsWith(QLatin1String("\\\\")))
        return true;
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].unicode() < 0x80 && path[0].isLetter();
}

} // namespace

ThumbnailService::ThumbnailService(PathResolver resolver, QObject* parent)
    : ThumbnailService(std::move(resolver), Options{}, parent)
{
}

ThumbnailService::ThumbnailService(PathResolver resolver, Options options, QObject* parent)
    : QObject(parent),
      m_resolver(std::move(resolver)),
      m_options(std::move(options)),
      m_memory(std::make_unique<MemoryCache>(m_options.memoryCacheBytes))
{
    // Without a disk cache m_disk stays null, and diskCache() returns null too.
    if (m_options.diskCache)
        m_disk = std::make_unique<XdgThumbnailCache>(m_options.diskCacheRoot);
    m_watcher = new PageWatcher(m_options.quietMs, this);
    connect(m_watcher, &PageWatcher::pagesChanged, this, &ThumbnailService::onPagesChanged);
    // Started now, so that they have their fonts loaded by the time the first folder is
    // listed.
    for (int i = 0; i < std::max(1, m_options.workers); ++i) {
        // Always at least one slot, even when options.workers is zero or negative.
        m_slots.push_back(std::make_unique<Slot>());
        startWorker(*m_slots.back());
    }
    // Single-shot: when it fires it stops the refiner; it is started elsewhere.
    m_refinerIdle = new QTimer(this);
    m_refinerIdle->setSingleShot(true);
    connect(m_refinerIdle, &QTimer::timeout, this, &ThumbnailService::stopIdleRefiner);
    // A refiner program named in Options is used whether or not a display exists.
    if (m_options.refine && m_options.refinerProgram.isEmpty()) {
        // The browser engine draws in a window, so it needs a display to exist.
        const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        m_options.refinerProgram = display ? defaultRefinerProgram() : QString();
    }
    // refinerAvailable() reports the inverse of this flag.
    m_refinerUnavailable = !m_options.refine || m_options.refinerProgram.isEmpty();
}

ThumbnailService::~ThumbnailService()
{
    m_queue.clear();
    m_queued.clear();
    // The workers may be the very objects whose signal is running now (a delivery that
    // deletes the service): they are silenced and killed at once, and deleted later.
    for (auto& slot : m_slots)
        if (slot->worker)
            slot->worker.release()->abandon();
    if (m_refiner && m_refiner->worker)
        m_refiner->worker.release()->abandon();
}

// Where the build tree puts the helpers; an installed Quillbrook has them beside itself.
#ifndef QB_BUILD_THUMBNAILER
#define QB_BUILD_THUMBNAILER ""
#endif
#ifndef QB_BUILD_RENDERD
#define QB_BUILD_RENDERD ""
#endif

QString ThumbnailService::defaultWorkerProgram()
{
    // The build-tree path is empty unless QB_BUILD_THUMBNAILER is defined at compile time.
    return helperProgram(QStringLiteral("quillbrook-thumbnailer"), QStringLiteral(QB_BUILD_THUMBNAILER));
}

QString ThumbnailService::defaultRefinerProgram()
{
    return helperProgram(QStringLiteral("quillbrook-renderd"), QStringLiteral(QB_BUILD_RENDERD));
}

QString ThumbnailService::failureOf(const QImage& picture) { return picture.text(kFailureKey); }

// finish() sets this text to "1" on refined pictures, so any non-empty value counts.
bool ThumbnailService::isRefined(const QImage& picture) { return !picture.text(kRefinedKey).isEmpty(); }

std::optional<QString> ThumbnailService::resolve(const QString& path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // A Windows-looking path goes through the resolver only when one is set; an unmapped or empty
    // result yields nullopt. For example, a resolver result of "/mnt/c/docs/./a.html" is cleaned
    // to "/mnt/c/docs/a.html".
    if (m_resolver && looksLikeWindowsPath(path)) {
        auto host = m_resolver(path);
        if (!host || host->isEmpty())
            return std::nullopt;
        return QDir::cleanPath(*host);
    }
    // Relative host paths are made absolute against the working directory.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QSize ThumbnailService::renderSize(QSize size)
{
    // Sizes that fall into a freedesktop flavour render at that flavour's size in the page
    // window's proportions; a 160 x 213 request renders as large. Sizes outside every flavour
    // render as asked.
    if (const auto flavour = XdgThumbnailCache::flavourFor(size))
        return XdgThumbnailCache::pictureSize(*flavour, kPageWindow);
    return size;
}

qint64 ThumbnailService::mtimeOf(const QString& hostPath)
{
    const QFileInfo fi(hostPath);
    // A missing file gives -1, the same as a default Key, so its later appearance yields a new
    // key.
    return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
}

ThumbnailService::Subscription ThumbnailService::subscribe(const QString& hostPath, QSize size, int priority,
                                                           QObject* receiver, Delivery deliver)
{
    // An empty path, an empty size or a missing callback gives ticket 0, which means no
    // subscription.
    if (hostPath.isEmpty() || size.isEmpty() || !deliver)
        return {};
    const Ticket ticket = m_nextTicket++;
    Client c;
    c.path = hostPath;
    c.size = size;
    c.priority = priority;
    // The key captures the modification time now; onPagesChanged moves the client to the new one
    // after a save.
    c.key = Key{hostPath, size, mtimeOf(hostPath)};
    c.receiver = receiver;
    c.deliver = std::move(deliver);
    const Key key = c.key;
    m_clients.insert(ticket, std::move(c));
    m_clientsByPath[hostPath].append(ticket);
    m_watcher->watchPage(hostPath);

    // On a hit, the watcher learns the dependencies and the picture goes back in the Subscription
    // rather than through deliver. A refined hit marks the client so later instant pictures skip
    // it, while an instant hit that did not fail is queued for refinement.
    if (const Cached* hit = m_memory->find(key)) {
        ++m_stats.memoryHits;
        m_watcher->setDependencies(hostPath, hit->dependencies);
        const QImage image = hit->image;
        if (hit->refined)
            m_clients[ticket].hasRefined = true;
        else if (failureOf(image).isEmpty())
            queueRefine(key, m_generation.value(hostPath));
        return {ticket, image};
    }
    // Not forced, so a worker may answer from the disk cache.
    request(key, false);
    return {ticket, {}};
}

void ThumbnailService::unsubscribe(Ticket ticket)
{
    auto it = m_clients.find(ticket);
    if (it == m_clients.end())
        return;
    const Client c = std::move(*it);
    m_clients.erase(it);
    auto byPath = m_clientsByPath.find(c.path);
    if (byPath != m_clientsByPath.end()) {
        byPath->removeOne(ticket);
        if (byPath->isEmpty())
            m_clientsByPath.erase(byPath);
    }
    m_watcher->unwatchPage(c.path);
    // Runs after the client is removed, so it no longer counts as wanting the key.
    cancelIfUnwanted(c.key);
}

void ThumbnailService::setPriority(Ticket ticket, int priority)
{
    auto it = m_clients.find(ticket);
    if (it == m_clients.end() || it->priority == priority)
        return;
    it->priority = priority;
    // Only a key with a queued or running job has a place in a queue to move.
    if (m_inFlight.contains(it->key) || m_refineInFlight.contains(it->key))
        reprioritise(it->key);
}

int ThumbnailService::lowestPriority(const Key& key) const
{
    // INT_MAX means no client wants this exact key. For example, clients at priorities 3 and 0 on
    // the same key give 0.
    int lowest = INT_MAX;
    for (Ticket t : m_clientsByPath.value(key.path)) {
        const auto it = m_clients.constFind(t);
        if (it != m_clients.cend() && it->key == key)
            lowest = std::min(lowest, it->priority);
    }
    return lowest;
}

void ThumbnailService::request(const Key& key, bool force)
{
    const quint64 generation = m_generation.value(key.path);
    // Same generation: the job stands and only its place may change. Older generation: a waiting
    // job is removed here, while a running one stays listed until finish() discards it by
    // generation.
    if (const auto it = m_inFlight.constFind(key); it != m_inFlight.cend()) {
        if (m_inFlightGeneration.value(*it) == generation) {
            reprioritise(key);
            return;
        }
        // Work for an older state of the page: drop it if it has not started; if it has,
        // finish() throws its picture away.
        const quint64 stale = *it;
        if (const auto q = m_queued.constFind(stale); q != m_queued.cend()) {
            m_queue.erase({q->priority, q->seq});
            m_queued.erase(q);
            m_inFlightGeneration.remove(stale);
        }
    }
    Job job;
    job.id = m_nextJob++;
    job.key = key;
    job.generation = generation;
    job.force = force;
    // The most urgent current client decides; with none, INT_MAX puts the job behind all others.
    job.priority = lowestPriority(key);
    job.seq = m_nextSeq++;
    // Overwrites the entry of a stale running job, which is why finish() erases only when the job
    // id matches.
    m_inFlight.insert(key, job.id);
    m_inFlightGeneration.insert(job.id, generation);
    // The stored plain miniature is posted, not delivered at once, so the job stays in flight
    // until finish() runs.
    if (const auto refused = m_refused.constFind(key); refused != m_refused.cend()) {
        // It cost a worker before and has not changed since: its plain miniature again.
        post(Result{job.id, key, generation, *refused, {}, {}, false});
        return;
    }
    // The map orders by (priority, seq): lower numbers first, and ties in request order.
    m_queue.emplace(std::make_pair(job.priority, job.seq), job.id);
    m_queued.insert(job.id, job);
    dispatch();
}

void ThumbnailService::reprioritise(const Key& key)
{
    const int priority = lowestPriority(key);
    // Only waiting jobs move; a running job is absent from the queued map. The seq is kept, so
    // ties keep their request order.
    const auto move = [priority](auto& queue, auto& queued, quint64 id) {
        auto it = queued.find(id);
        if (it == queued.end() || it->priority == priority)
            return;
        queue.erase({it->priority, it->seq});
        it->priority = priority;
        queue.emplace(std::make_pair(priority, it->seq), id);
    };
    // value() gives 0 for an absent key, and job ids start at 1, so 0 means no job.
    if (const quint64 id = m_inFlight.value(key))
        move(m_queue, m_queued, id);
    if (const quint64 id = m_refineInFlight.value(key))
        move(m_refineQueue, m_refineQueued, id);
}

void ThumbnailService::cancelIfUnwanted(const Key& key)
{
    const auto flight = m_inFlight.find(key);
    if (flight == m_inFlight.end()) {
        // With no instant job, only a refinement can be dropped, and only when nobody wants the
        // key.
        if (m_refineInFlight.contains(key) && lowestPriority(key) == INT_MAX)
            dropRefine(key);
        return;
    }
    for (Ticket t : m_clientsByPath.value(key.path)) {
        if (m_clients.value(t).key == key) {
            // Someone else still waits for it: only its place in the queue may change.
            reprioritise(key);
            return;
        }
    }
    const quint64 id = *flight;
    const auto q = m_queued.constFind(id);
    if (q == m_queued.cend())
        return; // already running: its picture goes to the caches only
    m_queue.erase({q->priority, q->seq});
    m_queued.erase(q);
    // Removed from all four maps, so queuedJobs() and activeJobs() both fall.
    ++m_stats.cancelled;
    m_inFlight.erase(flight);
    m_inFlightGeneration.remove(id);
}


void ThumbnailService::post(Result result)
{
    // The call is queued with this as context, so it is skipped if the service is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, r = std::move(result)]() mutable { finish(std::move(r)); }, Qt::QueuedConnection);
}

void ThumbnailService::finish(Result r)
{

    // A newer job for the same key may have replaced this one, so only a matching id is erased.
    if (const auto flight = m_inFlight.find(r.key); flight != m_inFlight.end() && *flight == r.jobId)
        m_inFlight.erase(flight);
    m_inFlightGeneration.remove(r.jobId);
    // For example, a job requested at generation 3 is discarded if the page has since reached
    // generation 4.
    if (r.generation < m_generation.value(r.key.path)) {
        ++m_stats.discarded; // the page changed meanwhile; a newer picture is on its way
        return;
    }
    if (r.refined) {
        r.image.setText(kRefinedKey, QStringLiteral("1"));
        ++m_stats.refined;
    }
    // A refined picture in memory stays: an instant one of the same state is never better.
    const Cached* held = m_memory->find(r.key);
    // Stored unless memory already holds a refined picture and this one is instant.
    if (!held || !held->refined || r.refined)
        m_memory->insert(r.key, Cached{r.image, r.dependencies, r.stamps, r.refined});
    if (m_watcher->isWatchingPage(r.key.path))
        m_watcher->setDependencies(r.key.path, r.dependencies);
    // Failed and refined pictures are never queued for refinement.
    if (!r.refined && failureOf(r.image).isEmpty())
        queueRefine(r.key, r.generation);

    // A delivery may delete controls (so unsubscribe others) or even this service.
    const QList<Ticket> tickets = m_clientsByPath.value(r.key.path);
    const QPointer<ThumbnailService> self(this);
    bool anyone = false;
    for (Ticket t : tickets) {
        const auto it = m_clients.find(t);
        // Skipped when the client has gone, its key moved on after a change, its receiver was
        // destroyed, or it already holds a refined picture and this one is instant.
        if (it == m_clients.end() || !(it->key == r.key) || !it->receiver || (it->hasRefined && !r.refined))
            continue;
        if (r.refined)
            it->hasRefined = true;
        // deliver is copied because the callback may erase this client and invalidate the
        // iterator.
        const Delivery deliver = it->deliver;
        anyone = true;
        ++m_stats.delivered;
        deliver(r.image);
        // The QPointer goes null if the delivery deleted the service; nothing further may touch
        // members.
        if (!self)
            return;
    }
    if (!anyone)
        ++m_stats.discarded;
}

void ThumbnailService::onPagesChanged(const QStringList& pages)
{
    for (const QString& page : pages) {
        // Bumped first, so results of jobs already running for this page are discarded in
        // finish().
        ++m_generation[page];
        m_memory->removePath(page);
        // Removes the page from both refused sets, so it is tried again.
        m_refused.removeIf([&](const auto& entry) { return entry.key().path == page; });
        m_refineRefused.removeIf([&](const Key& k) { return k.path == page; });
        const QList<Ticket> tickets = m_clientsByPath.value(page);
        const qint64 mtime = mtimeOf(page);
        QList<Key> oldKeys;
        for (Ticket t : tickets) {
            auto it = m_clients.find(t);
            if (it == m_clients.end())
                continue;
            oldKeys << it->key;
            // Size is kept and only the modification time changes, so clients that shared a key
            // still share one.
            it->key = Key{page, it->size, mtime};
            // The page's new state is shown first by its instant picture, then refined.
            it->hasRefined = false;
        }
        // Once every client holds a new key, cancelIfUnwanted() finds the old keys unwanted and
        // drops their waiting jobs.
        for (const Key& k : std::as_const(oldKeys))
            dropRefine(k);
        for (const Key& k : std::as_const(oldKeys))
            cancelIfUnwanted(k);
        for (Ticket t : tickets)
            if (const auto it = m_clients.constFind(t); it != m_clients.cend())
                request(it->key, true);
    }
}

ThumbnailService::Stats ThumbnailService::stats() const { return m_stats; }

int ThumbnailService::queuedJobs() const { return int(m_queued.size()); }

// Counts queued and running jobs, including stale running ones that finish() has not yet
// discarded.
int ThumbnailService::activeJobs() const { return int(m_inFlightGeneration.size()); }

qint64 ThumbnailService::refinerProcessId() const
{
    // 0 when there is no refiner or its process id is not positive.
    return m_refiner && m_refiner->worker && m_refiner->worker->pid() > 0 ? m_refiner->worker->pid() : 0;
}

int ThumbnailService::refineJobs() const { return int(m_refineInFlight.size()); }

int ThumbnailService::readyWorkers() const
{
    // Counts slots whose worker exists and whose ready flag is set.
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot->worker && slot->ready; }));
}

QList<qint64> ThumbnailService::workerProcessIds() const
{
    QList<qint64> pids;
    for (const auto& slot : m_slots)
        if (slot->worker && slot->worker->pid() > 0)
            pids << slot->worker->pid();
    return pids;
}

// The sum of the entries' byte costs.
qsizetype ThumbnailService::memoryCacheBytes() const { return m_memory->cache.totalCost(); }

void ThumbnailService::clearMemoryCache() { m_memory->cache.clear(); }

bool ThumbnailService::refinerAvailable() const { return !m_refinerUnavailable; }

} // namespace qb
