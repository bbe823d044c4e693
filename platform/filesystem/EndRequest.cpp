#include "platform/filesystem/EndRequest.h"
#include <atomic>

namespace qb::EndRequest {

namespace {
// Lock-free, so a signal handler may store it and another thread read it.
std::atomic<bool> g_raised{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void raise() noexcept { g_raised.store(true, std::memory_order_relaxed); }
bool raised() noexcept { return g_raised.load(std::memory_order_relaxed); }
void clear() noexcept { g_raised.store(false, std::memory_order_relaxed); }

} // namespace qb::EndRequest
