#pragma once
// Renders miniatures of HTML files on worker threads and hands them back to the
// user-interface thread; caches them in memory and in the freedesktop thumbnail cache,
// and draws a page again when it or a file it uses changes on disk.
//
// A client (WebThumbCtl) subscribes with a page, a size in device pixels and a priority,
// and is called back on the user-interface thread with every picture of that page: the
// first one, then one after each change. Requests are keyed by (host path, size,
// modification time); clients asking for the same key share one render. A request that
// nobody waits for any more is dropped from the queue; one already being drawn finishes
// into the caches and is handed to nobody.
//
// Order of work: the lowest priority number first, ties in order of request. Controls
// use 0 for "on screen" and grow with the distance from the visible area, so the first
// screenful of a large folder is drawn first.
//
// Where a miniature comes from: the memory cache (LRU, capped in bytes), else the disk
// cache, else the renderer. Renders are made at the freedesktop size that holds the
// requested size (a 160 x 213 control: "large", 192 x 256), stored there so that a folder
// seen before opens at once (also in file managers), and scaled down to the request.
#include "platform/thumbnail/XdgThumbnailCache.h"
#include "platform/thumbnail/render/HtmlRenderer.h"
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class PageWatcher;

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Maps a Windows path to a host path (nullopt when it cannot be mapped). Without one,
    // paths are taken as host paths.
    using PathResolver = std::function<std::optional<QString>(const QString&)>;
    // The renderer; must be safe to call from several threads at once.
    using Renderer = std::function<RenderResult(const QString& hostPath, const RenderOptions&)>;

    struct Options {
        int threads = 2;
        qsizetype memoryCacheBytes = qsizetype(64) << 20;
        bool diskCache = true;
        QString diskCacheRoot; // empty: $XDG_CACHE_HOME/thumbnails
        int quietMs = 150;     // a changed file is drawn again after this long without changes
        Renderer renderer;     // empty: renderHtmlFile
    };

    explicit ThumbnailService(PathResolver resolver = {}, QObject* parent = nullptr);
    ThumbnailService(PathResolver resolver, Options options, QObject* parent = nullptr);
    // Drops queued work and waits for the renders already running.
    ~ThumbnailService() override;

    // A Windows path (drive letter, or \\server) through the resolver; anything else, or
    // everything when there is no resolver, is a host path, made absolute. nullopt when a
    // Windows path cannot be mapped.
    std::optional<QString> resolve(const QString& path) const;

    using Ticket = quint64; // 0 is never a ticket
    using Delivery = std::function<void(const QImage&)>;
    struct Subscription {
        Ticket ticket = 0;
        QImage immediate; // set when the memory cache already held the picture
    };
    // `deliver` runs on the user-interface thread, only while `receiver` lives and until
    // unsubscribe; it is not called for `immediate`.
    Subscription subscribe(const QString& hostPath, QSize size, int priority, QObject* receiver, Delivery deliver);
    void unsubscribe(Ticket ticket);
    void setPriority(Ticket ticket, int priority);

    struct Stats {
        int renders = 0;     // renderer calls
        int diskHits = 0;    // pictures read from the disk cache
        int memoryHits = 0;  // subscriptions served from memory at once
        int delivered = 0;   // pictures handed to clients
        int discarded = 0;   // finished pictures nobody waited for any more
        int cancelled = 0;   // queued requests dropped before they ran
    };
    Stats stats() const;
    int queuedJobs() const;  // waiting for a worker
    int activeJobs() const;  // queued or running
    qsizetype memoryCacheBytes() const;
    void clearMemoryCache();
    const XdgThumbnailCache* diskCache() const { return m_disk.get(); }
    const PageWatcher& watcher() const { return *m_watcher; }

    // The size pictures of `size` are rendered at and stored on disk.
    static QSize renderSize(QSize size);

private:
    struct Key {
        QString path;
        QSize size;
        qint64 mtimeMs = -1;
        bool operator==(const Key& o) const { return mtimeMs == o.mtimeMs && size == o.size && path == o.path; }
    };
    friend size_t qHash(const Key& k, size_t seed) noexcept;

    struct Job {
        quint64 id = 0;
        Key key;
        quint64 generation = 0;
        bool force = false; // skip the disk cache (the page or a dependency changed)
        int priority = 0;
        quint64 seq = 0;
    };
    struct Result {
        quint64 jobId = 0;
        Key key;
        quint64 generation = 0;
        QImage image;
        QStringList dependencies;
        QList<XdgThumbnailCache::Stamp> stamps; // of the dependencies, as drawn
    };
    struct Client {
        QString path;
        QSize size;
        int priority = 0;
        Key key;
        QPointer<QObject> receiver;
        Delivery deliver;
    };
    struct Cached {
        QImage image;
        QStringList dependencies;
        QList<XdgThumbnailCache::Stamp> stamps;
    };

    static qint64 mtimeOf(const QString& hostPath);
    void request(const Key& key, bool force);
    void reprioritise(const Key& key);
    int lowestPriority(const Key& key) const;
    void cancelIfUnwanted(const Key& key);
    void startWorkers();
    void drain();
    // `store` is set to the disk-cache write, for after the picture has been handed on.
    Result work(const Job& job, std::function<void()>& store);
    void finish(Result result);
    void onPagesChanged(const QStringList& pages);

    PathResolver m_resolver;
    Options m_options;
    std::unique_ptr<XdgThumbnailCache> m_disk;
    PageWatcher* m_watcher = nullptr;

    // User-interface thread only.
    QHash<Ticket, Client> m_clients;
    QHash<QString, QList<Ticket>> m_clientsByPath;
    QHash<QString, quint64> m_generation; // bumped by every change of a page or its files
    QHash<Key, quint64> m_inFlight;        // job queued or running for a key
    QHash<quint64, quint64> m_inFlightGeneration; // every job queued or running
    Ticket m_nextTicket = 1;
    quint64 m_nextJob = 1;
    quint64 m_nextSeq = 1;
    int m_memoryHits = 0, m_delivered = 0, m_discarded = 0, m_cancelled = 0;
    struct MemoryCache;
    std::unique_ptr<MemoryCache> m_memory;

    // Shared with the workers.
    mutable QMutex m_mutex;
    std::map<std::pair<int, quint64>, quint64> m_queue; // (priority, seq) -> job id
    QHash<quint64, Job> m_queued;
    int m_workers = 0; // drain loops started
    int m_busy = 0;    // of which running a job
    bool m_stopping = false;
    std::atomic<int> m_renders{0};
    std::atomic<int> m_diskHits{0};

    QThreadPool m_pool;
};

} // namespace qb
