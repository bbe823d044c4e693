#pragma once
// The inside of a render worker: a long-lived process that draws miniatures for Quillbrook,
// one request at a time, read from its standard input and answered on its standard output
// (RenderMessages). Untrusted pages are parsed here and nowhere else, so the process is
// fenced in before it reads its first request: only the two pipes it was given stay
// open, its address space is capped at 1 GB, and it cannot create or connect a socket.
//
// The worker also keeps the freedesktop disk cache: it looks a page up there before
// drawing it and stores what it drew after answering. The cache folder is shared with
// every file manager of the user, so its PNGs are outside input too.
//
// The page renderer is handed in, so that tests can run the same loop and fences on a
// renderer of their own.
//
// For tests only, and only when the environment variable QB_WORKER_TEST_FAULTS is set:
// requests of kind ProbeSocket are answered, and the variable's lines "crash PATH",
// "hang PATH" and "hog PATH" make a render of exactly that page crash the worker, never
// return, or allocate until the address space runs out. Nothing in a page can do this.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

namespace qb {

struct PageRender {
    QImage image;             // the miniature, or the renderer's plain page when !ok
    bool ok = false;
    QString error;            // why, when !ok
    QStringList dependencies; // host paths of the files the page used
    bool refined = false;     // drawn as a browser draws it: marked so in the reply and on disk
};
using PageRenderer = std::function<PageRender(const QString& hostPath, QSize output)>;

// Address space a worker may use; RLIMIT_AS is not set in sanitizer builds, whose shadow
// memory alone reserves terabytes of it.
constexpr qint64 kWorkerAddressSpace = qint64(1) << 30;

// The whole life of a worker started with --serve: fences up, a QGuiApplication for fonts
// and painting, `warmUp` (if any) before the worker reports ready, then requests until the
// input closes. Returns the exit status.
int runRenderWorker(int& argc, char** argv, const PageRenderer& render, const std::function<void()>& warmUp = {});

} // namespace qb
