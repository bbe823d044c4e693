#pragma once
// Ending the program now, whatever is open. A message box, the About window or any other
// modal window runs an event loop of its own inside the handler that opened it, and the
// program's main loop only ends once control is back in it; a request to end (a logout)
// must not wait for the user to answer a box first.
namespace qb::ModalLoops {

// Hides every modal window, ends every event loop that runs now (the boxes' and modal
// windows' loops return to their callers), makes a loop started from now on return at
// once, and ends the main loop as soon as it runs, also when it has not started yet.
// Message boxes asked for from now on are not shown.
void endAll(int returnCode = 0);

// True once endAll has run: the process is ending.
bool ending();

} // namespace qb::ModalLoops
