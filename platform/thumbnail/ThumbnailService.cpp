/*
 * Produces page miniatures for subscribers from a memory cache, an optional disk cache in the XDG
 * layout, or a render on a thread pool. subscribe() records a client keyed by path, size and
 * modification time, and either answers from memory or queues a job. Workers in drain() take jobs
 * by priority, look on disk or render, and post each Result to finish() on the service's thread.
 * finish() fills the memory cache and calls each matching client. PageWatcher changes bump a
 * page's generation, so older results are dropped, and every client is requested again with force
 * set.
 */
#include "platform/thumbnail/ThumbnailService.h"
#include "platform/thumbnail/PageWatcher.h"
#include "platform/thumbnail/XdgThumbnailCache.h"
#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <climits>

namespace qb {

size_t qHash(const ThumbnailService::Key& k, size_t seed) noexcept
{
    // All four Key fields are mixed, so another size or modification time of a page hashes apart.
    return qHashMulti(seed, k.path, k.size.width(), k.size.height(), k.mtimeMs);
}

// Finished miniatures, least recently used dropped first once the bytes exceed the cap.
// The images are shared with the controls showing them, so a hit costs no copy.
struct ThumbnailService::MemoryCache {
    explicit MemoryCache(qsizetype capBytes) : cache(capBytes) {}

    // An entry whose page has not changed but one of whose files has (while nobody
    // watched it) is dropped.
    const Cached* find(const Key& key)
    {
        // QCache::object also marks the entry most recently used.
        const Cached* c = cache.object(key);
        if (!c)
            return nullptr;
        for (const XdgThumbnailCache::Stamp& s : c->stamps) {
            const XdgThumbnailCache::Stamp now = XdgThumbnailCache::stamp(s.path);
            // Any dependency whose time or size differs from its render-time stamp drops the
            // entry, and the caller renders again.
            if (now.mtimeMs != s.mtimeMs || now.size != s.size) {
                cache.remove(key);
                return nullptr;
            }
        }
        return c;
    }
    void insert(const Key& key, Cached entry)
    {
        // The cost is at least 1, so a null image still counts. QCache deletes a new entry at once
        // when it alone exceeds the cap.
        const qsizetype cost = std::max<qsizetype>(1, entry.image.sizeInBytes());
        cache.insert(key, new Cached(std::move(entry)), cost);
    }
    void removePath(const QString& path)
    {
        // Every size and modification time of the page goes, so all keys are scanned.
        const QList<Key> keys = cache.keys();
        for (const Key& k : keys)
            if (k.path == path)
                cache.remove(k);
    }

    QCache<Key, Cached> cache;
};

namespace {

QImage scaledTo(const QImage& image, QSize size)
{
    // Matching sizes return the image unscaled, so exact-size disk hits and renders cost no
    // scaling.
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool looksLikeWindowsPath(const QString& path)
{
    if (path.startsWith(QLatin1String("\\\\")))
        return true;
    // A UNC path or an ASCII drive letter with a colon counts as Windows: "C:foo" does, "/c:" does
    // not.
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
    if (!m_options.renderer)
        m_options.renderer = [](const QString& path, const RenderOptions& o) { return renderHtmlFile(path, o); };
    if (m_options.diskCache)
        m_disk = std::make_unique<XdgThumbnailCache>(m_options.diskCacheRoot);
    m_watcher = new PageWatcher(m_options.quietMs, this);
    connect(m_watcher, &PageWatcher::pagesChanged, this, &ThumbnailService::onPagesChanged);
    // At least one thread, so a setting of 0 or less still renders.
    m_pool.setMaxThreadCount(std::max(1, m_options.threads));
    // Layout recurses with the depth of the page; give workers the stack a main thread has.
    m_pool.setStackSize(16u << 20);
}

ThumbnailService::~ThumbnailService()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_queued.clear();
    }
    // Running jobs finish their work; with m_stopping set, each worker leaves at its next loop
    // check instead of taking another job.
    m_pool.waitForDone();
    // Results posted meanwhile are queued events of this object: Qt drops them with it.
}

std::optional<QString> ThumbnailService::resolve(const QString& path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // Only Windows-looking paths go through the resolver. Other paths are host paths, made
    // absolute against the current folder.
    if (m_resolver && looksLikeWindowsPath(path)) {
        auto host = m_resolver(path);
        if (!host || host->isEmpty())
            return std::nullopt;
        return QDir::cleanPath(*host);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QSize ThumbnailService::renderSize(QSize size)
{
    // A size matching a disk flavour renders at that flavour's picture size, so one render serves
    // both the disk entry and the target. Other sizes render as asked.
    if (const auto flavour = XdgThumbnailCache::flavourFor(size))
        return XdgThumbnailCache::pictureSize(*flavour, RenderOptions{}.viewport);
    return size;
}

qint64 ThumbnailService::mtimeOf(const QString& hostPath)
{
    const QFileInfo fi(hostPath);
    // -1 for a missing file keeps its key apart from any real time.
    return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
}

ThumbnailService::Subscription ThumbnailService::subscribe(const QString& hostPath, QSize size, int priority,
                                                           QObject* receiver, Delivery deliver)
{
    // An empty path or size, or no delivery, registers nothing and returns a default Subscription.
    if (hostPath.isEmpty() || size.isEmpty() || !deliver)
        return {};
    const Ticket ticket = m_nextTicket++;
    Client c;
    c.path = hostPath;
    c.size = size;
    c.priority = priority;
    // The key carries the modification time now, so an entry cached for an older file misses.
    c.key = Key{hostPath, size, mtimeOf(hostPath)};
    c.receiver = receiver;
    c.deliver = std::move(deliver);
    const Key key = c.key;
    m_clients.insert(ticket, std::move(c));
    m_clientsByPath[hostPath].append(ticket);
    m_watcher->watchPage(hostPath);

    if (const Cached* hit = m_memory->find(key)) {
        ++m_memoryHits;
        m_watcher->setDependencies(hostPath, hit->dependencies);
        // A memory hit is returned here and never delivered later.
        return {ticket, hit->image};
    }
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
    cancelIfUnwanted(c.key);
}

void ThumbnailService::setPriority(Ticket ticket, int priority)
{
    auto it = m_clients.find(ticket);
    if (it == m_clients.end() || it->priority == priority)
        return;
    it->priority = priority;
    // Only a job still queued moves; reprioritise() leaves a running one alone.
    if (m_inFlight.contains(it->key))
        reprioritise(it->key);
}

int ThumbnailService::lowestPriority(const Key& key) const
{
    // The queue runs (priority, seq) smallest first, so a job takes the most urgent priority among
    // clients waiting on its key. It gets INT_MAX when none waits.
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
    if (const auto it = m_inFlight.constFind(key); it != m_inFlight.cend()) {
        // A job of the current generation already fits; only its place in the queue may change.
        if (m_inFlightGeneration.value(*it) == generation) {
            reprioritise(key);
            return;
        }
        // Work for an older state of the page: drop it if it has not started; if it has,
        // finish() throws its picture away.
        const quint64 stale = *it;
        QMutexLocker lock(&m_mutex);
        // A stale job not yet taken is dropped. A running one keeps its generation entry, so
        // finish() can discard it; its key is then pointed at the new job below.
        if (const auto q = m_queued.constFind(stale); q != m_queued.cend()) {
            m_queue.erase({q->priority, q->seq});
            m_queued.erase(q);
            lock.unlock();
            m_inFlightGeneration.remove(stale);
        }
    }
    Job job;
    job.id = m_nextJob++;
    job.key = key;
    job.generation = generation;
    job.force = force;
    job.priority = lowestPriority(key);
    // seq keeps first-come order among equal priorities and survives reprioritising.
    job.seq = m_nextSeq++;
    m_inFlight.insert(key, job.id);
    m_inFlightGeneration.insert(job.id, generation);
    {
        QMutexLocker lock(&m_mutex);
        m_queue.emplace(std::make_pair(job.priority, job.seq), job.id);
        m_queued.insert(job.id, job);
    }
    startWorkers();
}

void ThumbnailService::reprioritise(const Key& key)
{
    const quint64 id = m_inFlight.value(key);
    // A key with no job reads as 0 and returns here.
    if (!id)
        return;
    const int priority = lowestPriority(key);
    QMutexLocker lock(&m_mutex);
    auto it = m_queued.find(id);
    if (it == m_queued.end() || it->priority == priority)
        return;
    m_queue.erase({it->priority, it->seq});
    it->priority = priority;
    m_queue.emplace(std::make_pair(priority, it->seq), id);
}

void ThumbnailService::cancelIfUnwanted(const Key& key)
{
    const auto flight = m_inFlight.find(key);
    if (flight == m_inFlight.end())
        return;
    for (Ticket t : m_clientsByPath.value(key.path)) {
        if (m_clients.value(t).key == key) {
            // Someone else still waits for it: only its place in the queue may change.
            reprioritise(key);
            return;
        }
    }
    const quint64 id = *flight;
    QMutexLocker lock(&m_mutex);
    const auto q = m_queued.constFind(id);
    if (q == m_queued.cend())
        return; // already running: its picture goes to the caches only
    m_queue.erase({q->priority, q->seq});
    m_queued.erase(q);
    lock.unlock();
    ++m_cancelled;
    m_inFlight.erase(flight);
    m_inFlightGeneration.remove(id);
}

void ThumbnailService::startWorkers()
{
    // A worker that has started but not yet taken a job will take one of the queued.
    QMutexLocker lock(&m_mutex);
    // Starts workers while queued jobs outnumber idle ones, up to the pool limit. With 3 queued
    // and 2 workers, 1 busy, it starts two more (idle becomes 3), if the limit allows.
    while (!m_stopping && m_workers < m_pool.maxThreadCount() && m_queued.size() > m_workers - m_busy) {
        ++m_workers;
        m_pool.start([this] { drain(); });
    }
}

void ThumbnailService::drain()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        // The worker count drops under the lock, so startWorkers() never counts a worker that is
        // leaving.
        if (m_stopping || m_queue.empty()) {
            --m_workers;
            return;
        }
        const auto first = m_queue.begin();
        // The front entry has the smallest priority number, oldest first on ties.
        const Job job = m_queued.take(first->second);
        m_queue.erase(first);
        ++m_busy;
        // Unlocked during the lookup and render, so the service's thread can queue and cancel
        // meanwhile.
        lock.unlock();
        std::function<void()> store;
        Result result = work(job, store);
        // A queued call, so finish() runs on the service's thread rather than the worker's.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { finish(std::move(result)); }, Qt::QueuedConnection);
        // The picture is on its way to the screen; now keep it on disk.
        if (store)
            store();
        lock.relock();
        --m_busy;
    }
}

ThumbnailService::Result ThumbnailService::work(const Job& job, std::function<void()>& store)
{
    Result r;
    r.jobId = job.id;
    r.key = job.key;
    r.generation = job.generation;
    const QString& path = job.key.path;
    const QSize target = job.key.size;
    const auto flavour = XdgThumbnailCache::flavourFor(target);

    // A forced job (after a page change) bypasses the disk entry, which may predate the change.
    if (m_disk && flavour && !job.force) {
        if (auto entry = m_disk->lookup(path, *flavour)) {
            ++m_diskHits;
            r.image = scaledTo(entry->image, target);
            r.dependencies = entry->dependencies;
            for (const QString& d : std::as_const(r.dependencies))
                r.stamps << XdgThumbnailCache::stamp(d);
            return r;
        }
    }

    // Stamp the page before reading it: a change while it is read then makes the entry
    // stale rather than wrongly current.
    const XdgThumbnailCache::Stamp page = XdgThumbnailCache::stamp(path);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    RenderOptions options;
    options.output = renderSize(target);
    RenderResult rendered;
    try {
        // A thrown render is treated like an empty one: below it gets a white picture and is
        // marked not ok.
        rendered = m_options.renderer(path, options);
    } catch (...) {
        rendered = RenderResult{};
    }
    ++m_renders;
    if (rendered.image.isNull()) {
        rendered.image = QImage(options.output, QImage::Format_RGB32);
        rendered.image.fill(Qt::white);
        rendered.ok = false;
    }
    const QImage full = scaledTo(rendered.image, options.output);
    r.image = scaledTo(full, target);

    for (const QString& d : std::as_const(rendered.dependencies)) {
        const QString clean = QDir::cleanPath(QFileInfo(d).absoluteFilePath());
        // Dependencies are made absolute and clean, without the page itself or repeats.
        if (!d.isEmpty() && clean != path && !r.dependencies.contains(clean))
            r.dependencies << clean;
    }

    // Files the page uses are only stamped now, after the render: one touched while (or
    // just before) the page was drawn may not be what the picture shows, so such a
    // picture is not kept on disk. The live watch draws it again anyway.
    constexpr qint64 kSettleMs = 1000;
    bool settled = true;
    for (const QString& d : std::as_const(r.dependencies)) {
        r.stamps << XdgThumbnailCache::stamp(d);
        // With started at 10 000 ms, a file stamped at 9 500 falls in the last second and keeps
        // the picture off the disk.
        if (r.stamps.last().mtimeMs > started - kSettleMs)
            settled = false;
    }
    // A page that was missing when stamped (mtime -1) gets no disk entry.
    if (m_disk && flavour && page.mtimeMs >= 0) {
        if (settled) {
            store = [disk = m_disk.get(), path, flavour = *flavour, full, page, stamps = r.stamps,
                     failed = !rendered.ok] {
                // Everything is captured by value, so the store can run after the Result has gone
                // to finish().
                disk->store(path, flavour, full, page, stamps, failed);
            };
        }
    }
    return r;
}

void ThumbnailService::finish(Result r)
{
    // Only the job the key still maps to clears it; a stale job leaves its newer replacement in
    // place.
    if (const auto flight = m_inFlight.find(r.key); flight != m_inFlight.end() && *flight == r.jobId)
        m_inFlight.erase(flight);
    m_inFlightGeneration.remove(r.jobId);
    // A result from before the page's latest change is dropped after its job entries are cleared.
    if (r.generation < m_generation.value(r.key.path)) {
        ++m_discarded; // the page changed meanwhile; a newer picture is on its way
        return;
    }
    m_memory->insert(r.key, Cached{r.image, r.dependencies, r.stamps});
    if (m_watcher->isWatchingPage(r.key.path))
        m_watcher->setDependencies(r.key.path, r.dependencies);

    // A delivery may delete controls (so unsubscribe others) or even this service.
    const QList<Ticket> tickets = m_clientsByPath.value(r.key.path);
    const QPointer<ThumbnailService> self(this);
    bool anyone = false;
    for (Ticket t : tickets) {
        const auto it = m_clients.constFind(t);
        // Skips clients whose key has moved on (other size or newer time) or whose receiver is
        // gone.
        if (it == m_clients.cend() || !(it->key == r.key) || !it->receiver)
            continue;
        // Copied because the delivery may unsubscribe this very client and erase its entry.
        const Delivery deliver = it->deliver;
        anyone = true;
        ++m_delivered;
        deliver(r.image);
        if (!self)
            return;
    }
    // The picture stays in the memory cache even when nobody took it.
    if (!anyone)
        ++m_discarded;
}

void ThumbnailService::onPagesChanged(const QStringList& pages)
{
    for (const QString& page : pages) {
        // The bump makes finish() discard results of every job started before this change.
        ++m_generation[page];
        m_memory->removePath(page);
        const QList<Ticket> tickets = m_clientsByPath.value(page);
        const qint64 mtime = mtimeOf(page);
        QList<Key> oldKeys;
        for (Ticket t : tickets) {
            auto it = m_clients.find(t);
            if (it == m_clients.end())
                continue;
            oldKeys << it->key;
            // All clients move to the new time before the old keys are cancelled, so
            // cancelIfUnwanted() finds nobody waiting on an old key and drops its queued job.
            it->key = Key{page, it->size, mtime};
        }
        for (const Key& k : std::as_const(oldKeys))
            cancelIfUnwanted(k);
        for (Ticket t : tickets)
            if (const auto it = m_clients.constFind(t); it != m_clients.cend())
                request(it->key, true);
    }
}

ThumbnailService::Stats ThumbnailService::stats() const
{
    Stats s;
    s.renders = m_renders.load();
    s.diskHits = m_diskHits.load();
    s.memoryHits = m_memoryHits;
    s.delivered = m_delivered;
    s.discarded = m_discarded;
    s.cancelled = m_cancelled;
    return s;
}

int ThumbnailService::queuedJobs() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_queued.size());
}

// Counts jobs with a live generation entry: queued, running, and stale ones still running.
int ThumbnailService::activeJobs() const { return int(m_inFlightGeneration.size()); }

qsizetype ThumbnailService::memoryCacheBytes() const { return m_memory->cache.totalCost(); }

void ThumbnailService::clearMemoryCache() { m_memory->cache.clear(); }

} // namespace qb
