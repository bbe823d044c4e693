#pragma once
// Has miniatures of HTML files drawn by a pool of worker processes and hands them to the
// user-interface thread; caches them in memory and in the freedesktop thumbnail cache,
// and draws a page again when it or a file it uses changes on
// disk. This process never parses a page, a style sheet or a picture: a page that crashes
// its worker, hangs it or eats its memory costs one worker, which is killed and started
// afresh, and shows a plain miniature naming the file and the reason. That page is not
// tried again until it changes.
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
// Where a miniature comes from: the memory cache (LRU, capped in bytes), else a worker,
// which reads the disk cache or draws the page. Pages are drawn at the freedesktop size
// that holds the requested size (a 160 x 213 control: "large", 192 x 256), stored there so
// that a folder seen before opens at once (also in file managers), and scaled down to the
// request. The workers write no file: the service stores what they drew, off the
// user-interface thread, encoding the pixels itself.
//
// The workers are quillbrook-thumbnailer --serve, found beside the running program (the
// install tree) or where the build tree puts it, unless Options names another program.
// A worker reads only the folder of the first page it draws (and the folders below it):
// a page of another folder is drawn by a fresh worker, started in its place.
//
// Refinement: once a page's instant miniature has been handed out, the page is queued for
// the refiner, quillbrook-renderd, which draws it again with a browser engine; its picture
// replaces the instant one in the caches and at the clients, and an instant picture never
// replaces a refined one. The refiner is one process, started when the first page waits
// for it and stopped after a minute without work. It sees the folder of that page (and
// below) and nothing else of the user's, so a page of another folder waits until it is
// done with its page and a fresh one is started for that folder. Its queue follows the same priorities,
// and a page is only sent to it while no instant render of the same or a more urgent
// priority waits, so that every visible miniature appears before any is refined. A page
// on which the refiner crashes or hangs keeps its instant miniature and is not sent again
// until it changes; the refiner is started afresh for the next page. Without a display,
// or without quillbrook-renderd, nothing is refined and nothing else changes.
#include "miniatures/service/XdgThumbnailCache.h"
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

class PageWatcher;
struct RenderReply;

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Maps a Windows path to a host path (nullopt when it cannot be mapped). Without one,
    // paths are taken as host paths.
    using PathResolver = std::function<std::optional<QString>(const QString&)>;
    struct Options {
        int workers = 2;       // worker processes, each drawing one page at a time
        qsizetype memoryCacheBytes = qsizetype(64) << 20;
        bool diskCache = true;
        QString diskCacheRoot; // empty: $XDG_CACHE_HOME/thumbnails
        int quietMs = 150;     // a changed file is drawn again after this long without changes
        int pageTimeoutMs = 2000; // a worker still on one page after this long is killed
        QString workerProgram;        // empty: defaultWorkerProgram()
        QStringList workerArguments;  // after --serve
        bool refine = true;           // have the instant miniatures refined
        QString refinerProgram;       // empty: defaultRefinerProgram(), if a display exists
        QStringList refinerArguments; // after --serve
        int refinerIdleMs = 60000;    // the refiner is stopped after this long without work
        int refinePageTimeoutMs = 10000; // a refiner still on one page after this long is killed
    };

    explicit ThumbnailService(PathResolver resolver = {}, QObject* parent = nullptr);
    ThumbnailService(PathResolver resolver, Options options, QObject* parent = nullptr);
    // Drops queued work and lets the workers go without waiting for them: busy ones are
    // killed, idle ones quit when their input closes.
    ~ThumbnailService() override;

    // quillbrook-thumbnailer beside the running program, else the build tree's; empty
    // when there is none.
    static QString defaultWorkerProgram();
    // quillbrook-renderd beside the running program, else the build tree's; empty when
    // there is none.
    static QString defaultRefinerProgram();
    // Why `picture` is a plain miniature instead of the page (a worker's or the renderer's
    // reason); empty for a drawn page.
    static QString failureOf(const QImage& picture);
    // Whether `picture` was drawn by the refiner.
    static bool isRefined(const QImage& picture);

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
        int renders = 0;     // pages a worker was asked to draw (not found in the disk cache)
        int diskHits = 0;    // pictures read from the disk cache
        int memoryHits = 0;  // subscriptions served from memory at once
        int delivered = 0;   // pictures handed to clients
        int discarded = 0;   // finished pictures nobody waited for any more
        int cancelled = 0;   // queued requests dropped before they ran
        int workerFailures = 0; // workers that crashed, hung or ran out of memory on a page
        int workerStarts = 0;   // worker processes started
        int refined = 0;        // pictures the refiner drew
        int refinerStarts = 0;  // refiner processes started
        int refinerFailures = 0; // pages on which the refiner crashed or hung
        int refinerStops = 0;   // refiners stopped for want of work
    };
    Stats stats() const;
    int queuedJobs() const;  // waiting for a worker
    int activeJobs() const;  // queued or running
    // Workers that are up: started, fonts loaded, ready for a page (idle or busy).
    int readyWorkers() const;
    // Process ids of the workers that are running now (starting, idle or busy).
    QList<qint64> workerProcessIds() const;
    // Process id of the refiner while it runs, else 0; pages waiting for it or on it.
    qint64 refinerProcessId() const;
    int refineJobs() const;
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
        bool refined = false;
    };
    struct Client {
        QString path;
        QSize size;
        int priority = 0;
        Key key;
        QPointer<QObject> receiver;
        Delivery deliver;
        bool hasRefined = false; // holds a refined picture of its key: instant ones are not handed to it
    };
    struct Cached {
        QImage image;
        QStringList dependencies;
        QList<XdgThumbnailCache::Stamp> stamps;
        bool refined = false;
    };
    struct Slot;

    static qint64 mtimeOf(const QString& hostPath);
    void request(const Key& key, bool force);
    void reprioritise(const Key& key);
    int lowestPriority(const Key& key) const;
    void cancelIfUnwanted(const Key& key);
    void startWorker(Slot& slot);
    void dispatch();
    void onReplied(Slot& slot, const RenderReply& reply);
    void onWorkerEnded(Slot& slot, int how, quint64 jobId);
    void failJob(const Job& job, const QString& reason);
    // The files a renderer says `page` used, kept to those the page may name (its folder
    // and below) with their stamps: a page or a renderer taken over by it may name
    // anything, and nothing else is stamped, watched or kept in the cache.
    static void keepToPageFolder(const QString& page, RenderReply& reply);
    // Stores the picture a worker drew for `job` in the disk cache, when it asks for it.
    void keepOnDisk(const Job& job, const RenderReply& reply);
    void finish(Result result);
    // finish() from the event loop: results may come in while a client is in the middle of
    // subscribing, and deliveries must not run inside its call.
    void post(Result result);
    void onPagesChanged(const QStringList& pages);
    // The refiner.
    bool refinerAvailable() const;
    void queueRefine(const Key& key, quint64 generation);
    void dropRefine(const Key& key);
    void startRefiner(const QString& folder);
    void dispatchRefine();
    void onRefinerReplied(const RenderReply& reply);
    void onRefinerEnded(quint64 jobId);
    void stopIdleRefiner();
    void giveUpRefining();

    PathResolver m_resolver;
    Options m_options;
    std::unique_ptr<XdgThumbnailCache> m_disk;
    PageWatcher* m_watcher = nullptr;

    QHash<Ticket, Client> m_clients;
    QHash<QString, QList<Ticket>> m_clientsByPath;
    QHash<QString, quint64> m_generation; // bumped by every change of a page or its files
    QHash<Key, quint64> m_inFlight;        // job queued or running for a key
    QHash<quint64, quint64> m_inFlightGeneration; // every job queued or running
    // Pages that cost a worker, with their plain miniature: not tried again until they change.
    QHash<Key, QImage> m_refused;
    Ticket m_nextTicket = 1;
    quint64 m_nextJob = 1;
    quint64 m_nextSeq = 1;
    Stats m_stats;
    struct MemoryCache;
    std::unique_ptr<MemoryCache> m_memory;

    std::map<std::pair<int, quint64>, quint64> m_queue; // (priority, seq) -> job id
    QHash<quint64, Job> m_queued;
    std::vector<std::unique_ptr<Slot>> m_slots;
    bool m_dispatching = false;
    int m_failedStarts = 0;  // workers in a row that died before they were ready
    QString m_unavailable;   // set when no worker can be started: why

    std::map<std::pair<int, quint64>, quint64> m_refineQueue; // (priority, seq) -> job id
    QHash<quint64, Job> m_refineQueued;
    QHash<Key, quint64> m_refineInFlight; // job queued or running for a key
    QSet<Key> m_refineRefused;            // cost the refiner: not sent again until they change
    std::unique_ptr<Slot> m_refiner;
    int m_refinerFailedStarts = 0;
    bool m_refinerUnavailable = false;
    QTimer* m_refinerIdle = nullptr;
    // Writes to the disk cache (workers cannot write files); waited for when the service goes.
    QThreadPool m_diskWrites;
};

} // namespace qb
