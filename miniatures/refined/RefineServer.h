#pragma once
// The request loop of quillbrook-renderd: render requests read from one descriptor, the
// refined miniatures written to another, in the same messages as the instant render
// workers speak (RenderMessages), so that Quillbrook drives both alike. The loop runs on
// GLib's main loop, beside the browser engine.
//
// The browser engine's 640 x 853 snapshot is reduced with the box filter of the instant
// renderer, to the requested size for the reply and to the render size for the
// freedesktop cache, which Quillbrook keeps there marked refined: the helper itself
// writes no file but in its own working folder.
//
// For tests only, and only when QB_RENDERD_TEST_FAULTS is set: its lines "crash PATH" and
// "hang PATH" make a render of exactly that page crash the helper or never answer.
#include "miniatures/service/RenderMessages.h"
#include "miniatures/service/XdgThumbnailCache.h"
#include "miniatures/refined/WebPageSnapshot.h"
#include <QByteArray>
#include <QHash>
#include <deque>

typedef struct _GMainLoop GMainLoop;

namespace qb {

class RefineServer {
public:
    RefineServer(int in, int out, WebPageSnapshot& engine);
    // Says it is ready, then serves until the input closes. Returns the exit status.
    int run();

private:
    void onReadable();
    void next();
    void answer(const RenderRequest& request, const XdgThumbnailCache::Stamp& page, WebPageSnapshot::Result result);
    bool write(const QByteArray& frame);
    void stop(int status);

    int m_in, m_out;
    WebPageSnapshot& m_engine;
    QByteArray m_buffer;
    std::deque<RenderRequest> m_queue;
    QHash<QString, QString> m_faults; // path -> crash or hang
    GMainLoop* m_loop = nullptr;
    int m_status = 0;
};

} // namespace qb
