#pragma once
// Keeps other processes of the same user out of this one: once it is not dumpable, none
// of them can trace it, read or write its memory (ptrace, process_vm_readv,
// /proc/PID/mem) or take its descriptors (pidfd_getfd), and it leaves no core file. A
// miniature worker taken over by a page runs as the same user, so Quillbrook and its
// helpers each call this first thing. The process's own /proc/self stays readable to it.
namespace qb {

// False when the system refused (the process is then as traceable as before).
bool markNotDumpable();

} // namespace qb
