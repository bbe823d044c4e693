#pragma once
// The fences a render worker puts up around itself before it parses any page.
#include <QString>
#include <optional>

namespace qb::sandbox {

// Closes every descriptor from 3 up, except `keepA` and `keepB`.
void closeOtherDescriptors(int keepA, int keepB);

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
