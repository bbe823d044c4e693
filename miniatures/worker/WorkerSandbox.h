#pragma once
// The fences a render worker puts up around itself before it parses any page; the system
// calls it may make and the files it may open are in SystemCallFilter.h and FileFence.h.
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::sandbox {

// The worker's ends of its pipes to the app.
struct ProtocolDescriptors {
    int in = -1, out = -1;
};

// Gives the protocol descriptors of its own, taken from standard input and output, so that
// nothing a library prints can be taken for a reply: standard input then reads /dev/null,
// standard output goes to standard error, every other descriptor from 3 up is closed, and
// SIGPIPE is ignored (a write to an app that has gone fails instead). `keep`, when not -1,
// stays open too. nullopt when standard input or output is not open.
std::optional<ProtocolDescriptors> takeProtocolDescriptors(int keep = -1);

// Caps the address space at `bytes` (RLIMIT_AS). Does nothing in sanitizer builds, which
// reserve more than that for their shadow memory; returns false there.
bool limitAddressSpace(qint64 bytes);

// One line per fence a worker puts up on this machine, and whether the kernel gives it
// (the system-call filter, Landlock and what its ABI covers, the address-space cap,
// not dumpable), for quillbrook-thumbnailer --sandbox.
QStringList layersReport();

} // namespace qb::sandbox
