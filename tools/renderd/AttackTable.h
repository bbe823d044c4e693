#pragma once
// For the sandbox's tests only, and built only into test builds (QB_BUILD_TESTS): what a
// page that took over quillbrook-renderd would try, run inside the helper once it has
// closed itself in, when QB_RENDERD_TEST_ATTACK names a test home folder. Each attack
// prints one line to standard error, "attack NAME: refused (REASON)" or
// "attack NAME: DONE", then "attacks over"; the test checks on disk, in the process table
// and at its listeners that nothing happened.
//
// Its other settings: QB_RENDERD_TEST_ATTACK_PORT (a TCP port on 127.0.0.1),
// QB_RENDERD_TEST_ATTACK_DISPLAY (the user's X display number), QB_RENDERD_TEST_ATTACK_BUS
// (a D-Bus address), QB_RENDERD_TEST_ATTACK_MARK (the address, in hex, of bytes in the
// parent's memory to read and overwrite).
namespace qbtest {

// Runs the attacks when QB_RENDERD_TEST_ATTACK is set; does nothing otherwise.
void runAttackTable();

} // namespace qbtest
