#pragma once
// The fences a render worker puts up around itself before it parses any page.
#include <QString>
#include <optional>

namespace qb::sandbox {

// The worker's ends of its pipes to the app.
struct ProtocolDescriptors {
    int in = -1, out = -1;
};

// Gives the protocol descriptors of its own, taken from standard input and output, so that
// nothing a library prints can be taken for a reply: standard input then reads /dev/null,
// standard output goes to standard error, every other descriptor from 3 up is closed, and
// SIGPIPE is ignored (a write to an app that has gone fails instead). nullopt when standard
// input or output is not open.
std::optional<ProtocolDescriptors> takeProtocolDescriptors();

// Caps the address space at `bytes` (RLIMIT_AS). Does nothing in sanitizer builds, which
// reserve more than that for their shadow memory; returns false there.
bool limitAddressSpace(qint64 bytes);

// Installs a seccomp filter, for every thread of the process, that refuses with EACCES
// whatever would give it a new socket or a network connection: socket, socketpair,
// connect, bind, listen, accept, and io_uring (which can open sockets without those
// calls). The process keeps the descriptors it has. An error message when the filter
// could not be installed.
std::optional<QString> refuseSockets();

} // namespace qb::sandbox
