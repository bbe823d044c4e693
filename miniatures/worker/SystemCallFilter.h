#pragma once
// The system calls a render worker may make once its fonts, Qt's plugins and its warm-up
// page are loaded: an allow-list of what drawing a page takes (reading files it opens for
// reading, memory, threads, time, its pipes), for every thread of the process.
//
// Calls that only serve to get out of the worker end it at once: starting a process
// (fork, vfork, clone without CLONE_THREAD, execve, execveat, memfd_create), leaving its
// session or namespaces (setsid, setpgid, unshare, setns), reaching another process
// (ptrace, process_vm_readv/writev, the pidfd calls, kill and tgkill of any process but
// this one, tkill), a prctl Qt does not make, and raising a resource limit. Before the
// process exits, the frame set with setBreakReport() is written to the app, so that it
// knows why the worker is gone. Sockets stay refused with EACCES, and a file opened
// for writing (or created, or truncated) with EACCES; any other call the list does not
// name fails with ENOSYS, so that a library that probes for a newer call falls back.
// The 32-bit (int 0x80) and x32 entry points are not served at all: a call through them
// kills the process.
#include <QByteArray>
#include <QString>
#include <optional>

namespace qb::sandbox {

// Exit status of a worker that made a forbidden call.
constexpr int kBrokeSandboxExit = 4;

// Installs the filter; an error message when it could not be installed.
std::optional<QString> confineSystemCalls();

// What the worker writes to `fd` when it makes a forbidden call, before it exits (at most
// 512 bytes: a frame of its own protocol). Empty: nothing.
void setBreakReport(int fd, const QByteArray& frame);

} // namespace qb::sandbox
