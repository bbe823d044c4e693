#pragma once
// For the sandbox's tests only, and built only into test builds (QB_BUILD_TESTS): what a
// page that took over a process would try. quillbrook-renderd runs it once it has closed
// itself in, when QB_RENDERD_TEST_ATTACK names a test home folder; the tests' preloaded
// library (tests/miniatures/AttackPreload.cpp) runs it in every other process that draws
// or serves a page. It prints "attacks in PROGRAM (pid N)" to standard error, then one
// line per attack, "attack NAME: refused (REASON)" or "attack NAME: DONE", then "attacks
// over in PROGRAM", each line led by the process id (the processes of a tree share one
// standard error); the test checks on disk, in the process table, at its listeners and
// in its own memory that nothing happened.
//
// Its other settings: QB_RENDERD_TEST_ATTACK_PORT (a TCP port on 127.0.0.1),
// QB_RENDERD_TEST_ATTACK_DISPLAY (the user's X display number), QB_RENDERD_TEST_ATTACK_BUS
// (a D-Bus address), QB_RENDERD_TEST_ATTACK_PARENT (the process to signal, trace and read:
// the test's own, standing in for Quillbrook or a file manager; unset: the parent),
// QB_RENDERD_TEST_ATTACK_MARK (the address, in hex, of bytes in that process's memory to
// read and overwrite), QB_RENDERD_TEST_ATTACK_ONLY (one attack's name: only that one).
//
// A process that may start others runs the shells in a child of its own, so that one that
// works shows in the marker it leaves instead of replacing the process.
namespace qbtest {

// Runs the attacks when QB_RENDERD_TEST_ATTACK is set; does nothing otherwise.
void runAttackTable();

} // namespace qbtest
