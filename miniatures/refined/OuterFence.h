#pragma once
// The fence around quillbrook-renderd and every process it starts: its display server, the
// browser engine's web and network processes. The helper puts itself in it first thing,
// before it reads anything a page could have shaped, by running itself again under
// bubblewrap (bwrap, which the engine depends on anyway), so whatever it starts later is
// born inside:
//  - namespaces of its own: no network at all (not even loopback to the user's), its own
//    process table (nothing outside can be signalled or traced), no IPC, no further user
//    namespaces, every capability dropped, a session of its own (no terminal to type into);
//  - a file system of its own: the system's folders (/usr and what programs need of /etc)
//    and the font folders read-only, the folder of the pages it draws read-only, and an
//    empty /tmp that holds the helper's working folder and vanishes with it; no home, no
//    user display, no session bus;
//  - killed with everything in it when the program that started it ends;
//  - one system-call filter over the whole tree: no tracing or reading another process's
//    memory, no taking its descriptors, no mounts, namespaces, key rings, BPF, io_uring or
//    userfaultfd, no socket but a Unix one, no typing into a terminal, and no process may
//    make itself dumpable again.
//
// Inside it the engine's own bubblewrap sandbox cannot be set up (a second bubblewrap
// cannot mount a process file system of its own under the first one's), so the helper
// turns that one off there: the outer fence, which covers the web process and everything
// else, is the one kept. The helper then fences itself further (RefinerSandbox.h).
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::outerfence {

// Set inside the fence for the helper it runs.
inline constexpr char kInsideVariable[] = "QB_RENDERD_OUTER_FENCE";

struct Plan {
    QString program;     // the helper, as it runs inside
    QStringList arguments; // after the program's name
    QString pageFolder;  // read-only inside; empty: no folder of the user's at all
    QStringList alsoReadable; // more folders or files, read-only (a test's preloaded library)
};

// Whether this process runs inside the fence (and takes the mark off the environment, so
// that what it starts does not carry it).
bool inside();

// Runs the helper again inside the fence: returns only when it could not, with the reason
// (no bwrap, the kernel refuses the namespaces it needs, ...). A quick trial run goes first,
// so that a machine where the fence cannot be built leaves the helper running, fenced as
// far as it can be, rather than a helper that never comes up.
QString enter(const Plan& plan);

// The command line of bwrap for `plan`, with `filterFd` the compiled system-call filter
// (-1: none); for the trial run and for tests.
QStringList bwrapArguments(const Plan& plan, int filterFd);

// The compiled system-call filter (a BPF program as bwrap --seccomp reads it) in a
// descriptor of its own; -1 with `error` when it could not be made.
int compiledFilter(QString& error);

// One line per fence, for quillbrook-thumbnailer --sandbox: whether the fence can be built
// on this machine, and what it is made of.
QStringList report();

} // namespace qb::outerfence
