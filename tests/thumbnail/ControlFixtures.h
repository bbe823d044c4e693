#pragma once
// Shared pieces of the thumbnail control and service tests: a scripted renderer whose
// pictures and dependencies come from the page's text, a gate to hold renders in flight,
// and an event-loop wait.
#include "platform/thumbnail/ThumbnailService.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace qbtest {

// Runs the event loop until `done` holds or `ms` pass; returns done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    QTimer wake; // nothing else may wake the loop when the condition is about a file
    wake.start(10);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Renders a page from lines in its text:
//   color #rrggbb   the picture is filled with that colour (white otherwise)
//   dep /abs/path   the page "uses" that file
//   fail            the render reports failure
// While the gate is closed every render waits inside the renderer.
class ScriptedRenderer {
public:
    qb::RenderResult render(const QString& path, const qb::RenderOptions& options)
    {
        {
            std::unique_lock lock(m_mutex);
            m_order << QFileInfo(path).fileName();
            m_outputs << options.output;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_open; });
        }
        qb::RenderResult r;
        QFile f(path);
        QByteArray text;
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
        QColor colour(Qt::white);
        static const QRegularExpression colourLine(QStringLiteral("color (#[0-9a-fA-F]{6})"));
        static const QRegularExpression depLine(QStringLiteral("dep (\\S+)"));
        const QString s = QString::fromUtf8(text);
        if (const auto m = colourLine.match(s); m.hasMatch())
            colour = QColor(m.captured(1));
        for (auto it = depLine.globalMatch(s); it.hasNext();)
            r.dependencies << it.next().captured(1);
        r.ok = !text.isEmpty() && !s.contains(QLatin1String("fail"));
        r.image = QImage(options.output.isEmpty() ? options.viewport : options.output, QImage::Format_RGB32);
        r.image.fill(colour);
        return r;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Waits (blocking) until `n` renders have begun.
    bool waitEntered(int n, int ms = 10000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_order.size() >= n; });
    }
    QStringList order()
    {
        std::lock_guard lock(m_mutex);
        return m_order;
    }
    QList<QSize> outputs()
    {
        std::lock_guard lock(m_mutex);
        return m_outputs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    QStringList m_order;
    QList<QSize> m_outputs;
};

// A service on a scripted renderer and a private disk cache. The gate opens before the
// service goes, so a test that fails while renders are held cannot hang.
struct ScriptedService {
    explicit ScriptedService(int threads = 2, const QString& cacheRoot = {},
                             qsizetype memoryBytes = qsizetype(64) << 20,
                             qb::ThumbnailService::PathResolver resolver = {})
    {
        qb::ThumbnailService::Options o;
        o.threads = threads;
        o.memoryCacheBytes = memoryBytes;
        o.diskCacheRoot = cacheRoot.isEmpty() ? cache.path() + QStringLiteral("/thumbnails") : cacheRoot;
        o.quietMs = 100;
        o.renderer = [r = renderer](const QString& p, const qb::RenderOptions& ro) { return r->render(p, ro); };
        service = std::make_unique<qb::ThumbnailService>(std::move(resolver), o);
    }
    ~ScriptedService()
    {
        renderer->open();
        service.reset();
    }
    qb::ThumbnailService* operator->() const { return service.get(); }
    qb::ThumbnailService* get() const { return service.get(); }

    QTemporaryDir cache;
    std::shared_ptr<ScriptedRenderer> renderer = std::make_shared<ScriptedRenderer>();
    std::unique_ptr<qb::ThumbnailService> service;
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
