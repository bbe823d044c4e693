/*
 * Reads render requests from a non-blocking descriptor on a GLib main loop, draws them one at a
 * time through the engine and writes each reply to the output descriptor. run() first sends a
 * Probe reply, then watches the input; onReadable() drains it, splits it into frames and queues
 * the requests, and next() starts a render only when the engine is idle. Each render's callback
 * answers and then schedules next() from an idle callback, so the queue keeps moving. A failed
 * write or closed input stops the loop with status 0; a malformed request stops it with 1.
 */
#include "miniatures/refined/RefineServer.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "miniatures/instant/BoxFilter.h"
#include <QDateTime>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

namespace qb {

namespace {

// Each line is split at its first space: the word before it is the fault and everything after it
// is the path, spaces included, so "crash /a b.html" maps "/a b.html" to "crash". Lines without a
// space, or starting with one, are skipped, and a later line for the same path replaces an earlier
// one.
QHash<QString, QString> faultsFromEnvironment()
{
    QHash<QString, QString> faults;
    const QStringList lines = qEnvironmentVariable("QB_RENDERD_TEST_FAULTS").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (const qsizetype space = line.indexOf(QLatin1Char(' ')); space > 0)
            faults.insert(line.mid(space + 1), line.left(space));
    return faults;
}

} // namespace

RefineServer::RefineServer(int in, int out, WebPageSnapshot& engine)
    : m_in(in), m_out(out), m_engine(engine), m_faults(faultsFromEnvironment())
{
}

int RefineServer::run()
{
    RenderReply ready;
    ready.status = RenderReply::Status::Probe;
    // The Probe reply tells Quillbrook the helper is ready; if it cannot be written, run returns 0
    // without entering the loop.
    if (!write(rendermessages::encode(ready)))
        return 0;
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    m_loop = g_main_loop_new(nullptr, FALSE);
    // HUP and ERR also wake onReadable, where read then returns 0 or an error and the loop stops.
    g_unix_fd_add(m_in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<RefineServer*>(data)->onReadable();
        return G_SOURCE_CONTINUE;
    }, this);
    // Blocks until stop() quits the loop; m_status then holds the status it was given.
    g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    return m_status;
}

void RefineServer::stop(int status)
{
    m_status = status;
    g_main_loop_quit(m_loop);
}

bool RefineServer::write(const QByteArray& frame)
{
    if (rendermessages::writeAll(m_out, frame))
        return true;
    stop(0); // Quillbrook is gone
    return false;
}

void RefineServer::onReadable()
{
    char chunk[65536];
    // The descriptor is non-blocking, so reading stops at EAGAIN once all pending input is in
    // m_buffer.
    for (;;) {
        const ssize_t n = ::read(m_in, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        stop(0); // input closed: Quillbrook is done with us
        return;
    }
    bool bad = false;
    while (const auto frame = rendermessages::takeFrame(m_buffer, bad)) {
        const auto request = rendermessages::decodeRequest(*frame);
        // Any frame that does not decode, or is not a Render request, ends the helper with status
        // 1, even though earlier requests are already queued.
        if (!request || request->kind != RenderRequest::Kind::Render) {
            std::fprintf(stderr, "quillbrook-renderd: a request that is not one; stopping\n");
            stop(1);
            return;
        }
        m_queue.push_back(*request);
    }
    if (bad) {
        std::fprintf(stderr, "quillbrook-renderd: a request that is not one; stopping\n");
        stop(1);
        return;
    }
    next();
}

void RefineServer::next()
{
    // Only one render runs at a time; while the engine is busy, the idle callback scheduled after
    // the current render picks up the queue.
    if (m_engine.busy() || m_queue.empty())
        return;
    const RenderRequest request = m_queue.front();
    m_queue.pop_front();
    if (const auto fault = m_faults.constFind(request.path); fault != m_faults.cend()) {
        if (*fault == u"crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        // A hung request is dropped unanswered, and later requests start only when more input
        // arrives.
        if (*fault == u"hang")
            return; // never answered
    }
    // Stamped before it is read: a change while it is drawn makes the entry stale rather
    // than wrongly current.
    const XdgThumbnailCache::Stamp page = XdgThumbnailCache::stamp(request.path);
    m_engine.render(request.path, [this, request, page](WebPageSnapshot::Result result) {
        answer(request, page, std::move(result));
        // The next page starts from the loop, outside the engine's callback.
        g_idle_add_once([](gpointer data) { static_cast<RefineServer*>(data)->next(); }, this);
    });
}

void RefineServer::answer(const RenderRequest& request, const XdgThumbnailCache::Stamp& page,
                          WebPageSnapshot::Result result)
{
    RenderReply reply;
    reply.id = request.id;
    if (result.image.isNull()) {
        // Quillbrook keeps its instant miniature; the reason is only for the record.
        reply.status = RenderReply::Status::Failed;
        reply.failed = true;
        reply.failure = result.error.isEmpty() ? QStringLiteral("could not be drawn") : result.error;
        // A failure still carries a white image of the requested size.
        reply.image = QImage(request.size, QImage::Format_RGB32);
        reply.image.fill(Qt::white);
        write(rendermessages::encode(reply));
        return;
    }
    reply.status = RenderReply::Status::Drawn;
    reply.refined = true;
    reply.image = render::boxReduce(result.image, request.size);
    reply.dependencies = result.dependencies;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Files touched while (or just before) the page was drawn may not be what the picture
    // shows: such a picture is not kept on disk.
    bool settled = page.mtimeMs >= 0;
    for (const QString& d : std::as_const(reply.dependencies)) {
        reply.stamps << XdgThumbnailCache::stamp(d);
        if (reply.stamps.last().mtimeMs > now - 1000)
            settled = false;
    }
    // Quillbrook keeps it: this process writes no file of the user's.
    if (!request.diskCacheRoot.isEmpty() && settled && XdgThumbnailCache::flavourFor(request.size))
        reply.keep = request.renderSize == request.size ? reply.image : render::boxReduce(result.image, request.renderSize);
    write(rendermessages::encode(reply));
}

} // namespace qb
