#include "miniatures/worker/RenderServer.h"
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "miniatures/worker/FileFence.h"
#include "miniatures/worker/SystemCallFilter.h"
#include "miniatures/worker/WorkerSandbox.h"
#include "platform/program/NotDumpable.h"
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qb {

namespace {

constexpr int kOutOfMemoryExit = 3;

std::atomic<bool> g_outOfMemory{false};

// operator new failing is the only sign of the address-space cap that is certain to be
// ours; the renderer catches the exception and draws its plain page, so remember it.
void onOutOfMemory()
{
    g_outOfMemory = true;
    throw std::bad_alloc();
}

// Qt's chatter (image decoder warnings) goes to the app's stderr; keep what is critical.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "quillbrook-thumbnailer: %s\n", qPrintable(message));
}

QImage scaledTo(const QImage& image, QSize size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The test-only misbehaviours, by page.
struct TestFaults {
    bool enabled = false;
    QHash<QString, QString> byPage; // path -> crash, hang or hog

    static TestFaults fromEnvironment()
    {
        TestFaults f;
        if (!qEnvironmentVariableIsSet("QB_WORKER_TEST_FAULTS"))
            return f;
        f.enabled = true;
        const QStringList lines = qEnvironmentVariable("QB_WORKER_TEST_FAULTS").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            if (space > 0)
                f.byPage.insert(line.mid(space + 1), line.left(space));
        }
        return f;
    }
};

// A render that misbehaves on purpose; returns only for "hog" when nothing stopped it.
void misbehave(const QString& fault)
{
    if (fault == u"crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        std::abort();
    }
    if (fault == u"hang") {
        for (;;)
            ::pause();
    }
    if (fault == u"hog") {
        // Address space only: the blocks are never touched, so no memory is used.
        std::vector<char*> blocks;
        constexpr size_t kBlock = size_t(64) << 20;
        for (qint64 total = 0; total < (qint64(8) << 30); total += qint64(kBlock))
            blocks.push_back(new char[kBlock]);
        for (char* b : blocks)
            delete[] b;
    }
}

// Every way to get a socket, tried; EACCES when each was refused with it.
int probeSockets()
{
    int results[3];
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    results[0] = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    results[1] = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    int pair[2];
    results[2] = ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0 ? errno : 0;
    if (results[2] == 0) {
        ::close(pair[0]);
        ::close(pair[1]);
    }
    for (int r : results)
        if (r != results[0])
            return r == 0 || results[0] == 0 ? 0 : results[0];
    return results[0];
}

class Server {
public:
    Server(int in, int out, const PageRenderer& render, Fencing fencing)
        : m_in(in), m_out(out), m_render(render), m_fencing(fencing)
    {
    }

    int run()
    {
        RenderReply ready;
        ready.status = RenderReply::Status::Probe;
        if (!rendermessages::writeAll(m_out, rendermessages::encode(ready)))
            return 0;
        for (;;) {
            bool bad = false;
            const auto frame = rendermessages::readFrame(m_in, bad);
            if (!frame && !bad)
                return 0; // the app closed our input: it is done with us
            const auto request = frame ? rendermessages::decodeRequest(*frame) : std::nullopt;
            if (!request) {
                std::fprintf(stderr, "quillbrook-thumbnailer: a request that is not one; stopping\n");
                return 1;
            }
            if (request->kind == RenderRequest::Kind::ProbeSocket) {
                if (!m_faults.enabled)
                    return 1;
                RenderReply r;
                r.status = RenderReply::Status::Probe;
                r.id = request->id;
                r.probeErrno = probeSockets();
                if (!rendermessages::writeAll(m_out, rendermessages::encode(r)))
                    return 0;
                continue;
            }
            if (!serve(*request))
                return g_outOfMemory ? kOutOfMemoryExit : 0;
        }
    }

private:
    // False when the worker must end (the app is gone, or memory ran out).
    bool serve(const RenderRequest& req)
    {
        RenderReply reply;
        reply.id = req.id;
        if (const QString refused = fenceFor(req); !refused.isEmpty()) {
            reply.status = RenderReply::Status::Failed;
            reply.failed = true;
            reply.failure = refused;
            reply.image = QImage(req.size, QImage::Format_RGB32);
            reply.image.fill(Qt::white);
            return rendermessages::writeAll(m_out, rendermessages::encode(reply));
        }
        // Should the page (or a picture in the disk cache) make a call the filter forbids,
        // the app hears of it before the worker goes.
        RenderReply broke;
        broke.status = RenderReply::Status::BrokeSandbox;
        broke.id = req.id;
        sandbox::setBreakReport(m_out, rendermessages::encode(broke));

        const QString& path = req.path;
        std::optional<XdgThumbnailCache> disk;
        if (!req.diskCacheRoot.isEmpty())
            disk.emplace(req.diskCacheRoot);
        const auto flavour = XdgThumbnailCache::flavourFor(req.size);

        if (disk && flavour && !req.force) {
            if (auto entry = disk->lookup(path, *flavour)) {
                reply.status = RenderReply::Status::FromDisk;
                reply.image = scaledTo(entry->image, req.size);
                reply.failed = entry->failed;
                reply.failure = entry->failure;
                reply.refined = entry->refined;
                reply.dependencies = entry->dependencies;
                for (const QString& d : std::as_const(reply.dependencies))
                    reply.stamps << XdgThumbnailCache::stamp(d);
                return rendermessages::writeAll(m_out, rendermessages::encode(reply));
            }
        }

        // Stamp the page before reading it: a change while it is read then makes the entry
        // stale rather than wrongly current.
        const XdgThumbnailCache::Stamp page = XdgThumbnailCache::stamp(path);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        PageRender rendered;
        try {
            if (m_faults.enabled)
                if (const auto fault = m_faults.byPage.constFind(path); fault != m_faults.byPage.cend())
                    misbehave(*fault);
            rendered = m_render(path, req.renderSize);
        } catch (const std::bad_alloc&) {
            g_outOfMemory = true;
        } catch (...) {
            rendered = PageRender{};
            rendered.error = QStringLiteral("the renderer failed");
        }
        if (g_outOfMemory) {
            // Whatever the renderer made of it, this process is short of memory now; a
            // fresh one serves the next page.
            RenderReply oom;
            oom.status = RenderReply::Status::OutOfMemory;
            oom.id = req.id;
            rendermessages::writeAll(m_out, rendermessages::encode(oom));
            return false;
        }
        if (rendered.image.isNull()) {
            rendered.image = QImage(req.renderSize, QImage::Format_RGB32);
            rendered.image.fill(Qt::white);
            rendered.ok = false;
        }
        const QImage full = scaledTo(rendered.image, req.renderSize);
        reply.status = rendered.ok ? RenderReply::Status::Drawn : RenderReply::Status::Failed;
        reply.image = scaledTo(full, req.size);
        reply.failed = !rendered.ok;
        reply.failure = rendered.ok ? QString() : rendered.error;
        reply.refined = rendered.ok && rendered.refined;

        for (const QString& d : std::as_const(rendered.dependencies)) {
            const QString clean = QDir::cleanPath(QFileInfo(d).absoluteFilePath());
            if (!d.isEmpty() && clean != path && !reply.dependencies.contains(clean))
                reply.dependencies << clean;
        }
        // Files the page uses are only stamped now, after the render: one touched while (or
        // just before) the page was drawn may not be what the picture shows, so such a
        // picture is not kept on disk. The live watch draws it again anyway.
        constexpr qint64 kSettleMs = 1000;
        bool settled = true;
        for (const QString& d : std::as_const(reply.dependencies)) {
            reply.stamps << XdgThumbnailCache::stamp(d);
            if (reply.stamps.last().mtimeMs > started - kSettleMs)
                settled = false;
        }
        // The worker can write no file: the app keeps the picture on disk.
        if (disk && flavour && page.mtimeMs >= 0 && settled) {
            reply.keep = full;
            reply.page = page;
        }
        return rendermessages::writeAll(m_out, rendermessages::encode(reply));
    }

    // Fences the worker's files to the folder of its first page (and the disk cache), or
    // says why `req` cannot be drawn here: its page is outside that folder.
    QString fenceFor(const RenderRequest& req)
    {
        const QString folder = QFileInfo(req.path).absolutePath();
        if (m_folder) {
            if (folder == *m_folder || folder.startsWith(*m_folder + QLatin1Char('/')) || *m_folder == u"/")
                return {};
            return QStringLiteral("the renderer serves another folder");
        }
        m_folder = folder;
        if (m_fencing != Fencing::Full)
            return {};
        // Landlock holds for the calling thread and those it starts later: the pool's
        // threads are let go first (a joined thread takes a moment to leave the process),
        // and a worker that still has another thread stops.
        QThreadPool::globalInstance()->waitForDone();
        const QDir tasks(QStringLiteral("/proc/self/task"));
        QDeadlineTimer patience(500);
        while (tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1) {
            if (patience.hasExpired()) {
                std::fprintf(stderr, "quillbrook-thumbnailer: a thread of its own keeps the worker from fencing its files\n");
                std::exit(2);
            }
            ::usleep(1000);
        }
        QStringList readable{folder};
        if (!req.diskCacheRoot.isEmpty())
            readable << req.diskCacheRoot;
        const sandbox::FileFence fence = sandbox::fenceFiles(readable);
        if (!fence.up() && fence.abi > 0)
            std::fprintf(stderr, "quillbrook-thumbnailer: files not fenced: %s\n", qPrintable(fence.problem));
        return {};
    }

    int m_in, m_out;
    const PageRenderer& m_render;
    Fencing m_fencing;
    std::optional<QString> m_folder; // the folder the worker reads, from its first page on
    TestFaults m_faults = TestFaults::fromEnvironment();
};

} // namespace

int runRenderWorker(int& argc, char** argv, const PageRenderer& render, const std::function<void()>& warmUp,
                    int keepDescriptor, Fencing fencing)
{
    const auto pipes = sandbox::takeProtocolDescriptors(keepDescriptor);
    if (!pipes) {
        std::fprintf(stderr, "quillbrook-thumbnailer: --serve needs its standard input and output\n");
        return 1;
    }

    // Never a display, a session bus or an accessibility bus: each is a socket.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
        qunsetenv(name);
    qputenv("QT_ACCESSIBILITY", "0");
    qInstallMessageHandler(quietMessages);
    markNotDumpable();
    sandbox::limitAddressSpace(kWorkerAddressSpace);
    QGuiApplication app(argc, argv);
    std::set_new_handler(onOutOfMemory);
    if (warmUp)
        warmUp();
    // Fonts, Qt's plugins and the renderer's style sheets are loaded: from here on the
    // worker only draws. A kernel without seccomp filters still gets a worker, with the
    // fences it can have (quillbrook-thumbnailer --sandbox tells which).
    if (fencing == Fencing::Full)
        if (const auto error = sandbox::confineSystemCalls())
            std::fprintf(stderr, "quillbrook-thumbnailer: %s\n", qPrintable(*error));
    return Server(pipes->in, pipes->out, render, fencing).run();
}

} // namespace qb
