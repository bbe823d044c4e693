#pragma once
// The fences quillbrook-renderd puts up around itself once its browser engine is running.
//
// They come late, and in this order, because of how the engine works: it starts its web
// and network processes (through bubblewrap where its own sandbox is on), which needs
// exec (and new namespaces and mounts for bubblewrap), and every child inherits the
// fences of the process that starts it. So the engine is
// started first, with a blank page that brings up its processes (WebPageSnapshot), and
// only then does the helper close itself in. From then on it starts no process: when the
// engine loses its web process, the helper ends and Quillbrook starts a fresh one.
//
// All of this happens inside the outer fence (OuterFence.h) that holds the helper and
// every process it starts; only where that fence cannot be built does the web process
// keep the engine's own sandbox (bubblewrap, its seccomp filter, no home folder). Either
// way it sees only the helper's own display (OwnDisplay.h).
//
// The helper itself, once fenced:
//  - Landlock: writes only in its working folder; reads everything but the hidden
//    folders of the home folder (keys, mail, browser profiles, other programs' settings),
//    apart from the fonts there and the drive_c folders of the Wine prefixes there, where
//    stationery lives. Connects to no TCP port, and to no abstract socket it did not
//    already hold (the user's display, a session bus), where the kernel has those layers.
//  - seccomp: no process started (fork, exec, execveat of a memfd), no session of its
//    own, no tracing or reading of other processes' memory, no pidfd taken or used, no
//    signal but to itself, the engine's processes and its display server, no new socket
//    (socketpair, for the engine's own channels, stays), no namespaces, mounts, key rings,
//    BPF or io_uring, no raising of a resource limit, no making itself dumpable again;
//    also through the 32-bit and x32 entry points.
//  - an address-space limit, which it cannot raise again.
// Where the kernel lacks a layer, the others still go up; the report says which are.
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace qb::refinersandbox {

struct Fences {
    QString workFolder;         // the one folder it may write in
    QString home;               // whose hidden folders it may not read; empty: none hidden
    std::vector<pid_t> signalled; // the processes it may still signal besides itself
    quint64 addressSpace = 0;   // bytes; 0: no limit
};

struct Report {
    QStringList active;  // "landlock", "seccomp", "address-space limit"
    QStringList missing; // each with its reason
};

Report enter(const Fences& fences);

// The address space the process holds now, in bytes.
quint64 addressSpaceNow();

// The folders of `home` the helper may still read below it: its entries that are not
// hidden, and among the hidden ones the font folders and the drive_c folders of the Wine
// prefixes there (~/.wine, ~/.NAME/PREFIX, ~/.local/share/PROGRAM/PREFIX, which holds
// Quillbrook's own prefix).
QStringList readableInHome(const QString& home);

} // namespace qb::refinersandbox
