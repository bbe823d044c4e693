#pragma once
// The process-wide request to end (SIGTERM, SIGINT, SIGHUP), raised by EndSignals' signal
// handler. Long work low in the program (listing a folder of 100,000 files) looks here so
// that the request is not kept waiting until the event loop sees it.
namespace qb::EndRequest {

// Safe to call from a signal handler and from any thread.
void raise() noexcept;
bool raised() noexcept;
// Withdraws the request, for a process that carries on after one (tests).
void clear() noexcept;

} // namespace qb::EndRequest
