#pragma once
// Shared pieces of the thumbnail control and service tests: a service whose workers run a
// scripted renderer (pictures and dependencies from the page's text), a gate to hold
// renders in flight (and, from Waiting.h, the event-loop wait).
#include "miniatures/service/ThumbnailService.h"
#include "tests/support/Waiting.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace qbtest {

// The scripted worker's gate (ScriptedWorker.cpp): while it is closed every render waits
// inside its worker; the order of renders and their sizes are read back.
class ScriptedRenderer {
public:
    QString dir() const { return m_dir.path(); }

    void close()
    {
        QFile f(m_dir.filePath(QStringLiteral("closed")));
        f.open(QIODevice::WriteOnly);
    }
    void open() { QFile::remove(m_dir.filePath(QStringLiteral("closed"))); }
    // Runs the event loop until `n` renders have begun.
    bool waitEntered(int n, int ms = 10000)
    {
        return waitUntil([&] { return order().size() >= n; }, ms);
    }
    QStringList order() const
    {
        QStringList names;
        for (const QString& line : lines())
            names << line.section(QLatin1Char(' '), 0, -2);
        return names;
    }
    QList<QSize> outputs() const
    {
        QList<QSize> sizes;
        for (const QString& line : lines()) {
            const QStringList wh = line.section(QLatin1Char(' '), -1).split(QLatin1Char('x'));
            sizes << QSize(wh.value(0).toInt(), wh.value(1).toInt());
        }
        return sizes;
    }

private:
    QStringList lines() const
    {
        QFile f(m_dir.filePath(QStringLiteral("order")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
};

// A service whose workers run the scripted renderer, with a private disk cache. Pages get
// all the time they need unless a test says otherwise; the gate opens before the service
// goes. Nothing is refined unless a RefinerSetup makes the scripted renderer the refiner
// too (with a gate of its own, and the inverse colour).
struct RefinerSetup {
    int timeoutMs = 60000;
    int idleMs = 60000;
    bool diskCache = true;
    QString program = QStringLiteral(QB_SCRIPTED_WORKER);
};

struct ScriptedService {
    explicit ScriptedService(int workers = 2, const QString& cacheRoot = {},
                             qsizetype memoryBytes = qsizetype(64) << 20,
                             qb::ThumbnailService::PathResolver resolver = {}, int pageTimeoutMs = 60000,
                             std::optional<RefinerSetup> refine = std::nullopt)
    {
        qb::ThumbnailService::Options o;
        o.refine = false;
        o.workers = workers;
        o.memoryCacheBytes = memoryBytes;
        o.diskCacheRoot = cacheRoot.isEmpty() ? cache.path() + QStringLiteral("/thumbnails") : cacheRoot;
        o.quietMs = 100;
        o.pageTimeoutMs = pageTimeoutMs;
        o.workerProgram = QStringLiteral(QB_SCRIPTED_WORKER);
        o.workerArguments = {QStringLiteral("--gate"), renderer->dir()};
        if (refine) {
            o.refine = true;
            o.diskCache = refine->diskCache;
            o.refinerProgram = refine->program;
            o.refinerArguments = {QStringLiteral("--refiner"), QStringLiteral("--gate"), refiner->dir()};
            o.refinePageTimeoutMs = refine->timeoutMs;
            o.refinerIdleMs = refine->idleMs;
        }
        service = std::make_unique<qb::ThumbnailService>(std::move(resolver), o);
    }
    ~ScriptedService()
    {
        renderer->open();
        refiner->open();
        service.reset();
    }
    qb::ThumbnailService* operator->() const { return service.get(); }
    qb::ThumbnailService* get() const { return service.get(); }

    QTemporaryDir cache;
    std::shared_ptr<ScriptedRenderer> renderer = std::make_shared<ScriptedRenderer>();
    std::shared_ptr<ScriptedRenderer> refiner = std::make_shared<ScriptedRenderer>();
    std::unique_ptr<qb::ThumbnailService> service;
};

// A client of the service as a control is one: it keeps the last picture it was given.
struct Client {
    Client(qb::ThumbnailService* svc, const QString& path, QSize size = {160, 213}) : service(svc)
    {
        const auto sub = svc->subscribe(path, size, 0, &context, [this](const QImage& img) {
            picture = img;
            ++pictures;
        });
        ticket = sub.ticket;
        if (!sub.immediate.isNull()) {
            picture = sub.immediate;
            ++pictures;
        }
    }
    ~Client()
    {
        if (service)
            service->unsubscribe(ticket);
    }
    QColor colour() const { return picture.isNull() ? QColor() : picture.pixelColor(4, 4); }

    QPointer<qb::ThumbnailService> service;
    QObject context;
    qb::ThumbnailService::Ticket ticket = 0;
    QImage picture;
    int pictures = 0;
};

// Writes `bytes` to `path` the way editors save: a temporary file renamed over it.
inline void replaceFile(const QString& path, const QByteArray& bytes)
{
    const QString tmp = path + QStringLiteral(".tmp~");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    f.close();
    ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData());
}

inline QString writePage(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

// Moves a file's modification time `seconds` into the past.
inline void age(const QString& path, int seconds)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

} // namespace qbtest
