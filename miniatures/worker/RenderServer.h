#pragma once
// The inside of a render worker: a long-lived process that draws miniatures for Quillbrook,
// one request at a time, read from its standard input and answered on its standard output
// (RenderMessages). Untrusted pages are parsed here and nowhere else, so the process is
// fenced in before it reads its first request: only the two pipes it was given stay
// open, its address space is capped at 1 GB, nobody can trace it, and once fonts and
// Qt's plugins are loaded it may only make the system calls that drawing takes
// (SystemCallFilter.h). At its first request it is fenced to reading the folder of that
// page, the fonts, the system's files and the disk cache, and to writing nothing
// (FileFence.h); a page of another folder is refused from then on, and the app starts
// another worker for it. A page that makes a forbidden call ends the worker, which says
// so first (RenderReply::Status::BrokeSandbox).
//
// The worker looks a page up in the freedesktop disk cache before drawing it, and hands
// what it drew to the app to keep there (it cannot write the file itself). The cache
// folder is shared with every file manager of the user, so its PNGs are outside input too.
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

// How much of its sandbox a worker puts up. Only a test's worker, drawing pages beside a
// fenced one to show that the fences change no picture, leaves out the system-call filter
// and the file fence (and keeps the pipes, the address-space cap and not dumpable).
enum class Fencing { Full, LimitsOnly };

// The whole life of a worker started with --serve: fences up, a QGuiApplication for fonts
// and painting, `warmUp` (if any), the system-call filter, the worker reports ready, then
// requests until the input closes. Returns the exit status. `keepDescriptor` (a test's
// own channel), when not -1, is left open with the pipes.
int runRenderWorker(int& argc, char** argv, const PageRenderer& render, const std::function<void()>& warmUp = {},
                    int keepDescriptor = -1, Fencing fencing = Fencing::Full);

} // namespace qb
