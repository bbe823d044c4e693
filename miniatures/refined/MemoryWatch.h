#pragma once
// Holds the browser engine's processes to the instant workers' memory limit. The engine
// parses the page in processes of its own, which an address-space limit cannot hold (its
// allocator reserves tens of gigabytes of addresses up front), and its own memory check
// runs on the thread that decodes pictures, so it notices a picture of gigabytes only once
// it is decoded: a 1.5 MB file that declares 20,000 x 20,000 pixels took the web process
// to 1.7 GB before it. So this process looks at the resident size of every process below
// it ten times a second, from its own main loop, and kills one that passes the limit; the
// engine then reports its web process gone, and the helper ends.
#include <glib.h>
#include <sys/types.h>
#include <vector>

namespace qb {

class MemoryWatch {
public:
    // Starts watching on the thread's default main context.
    explicit MemoryWatch(guint64 limitBytes);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // One look: kills (SIGKILL) every process below this one whose resident size passes
    // the limit, saying so on stderr. Returns how many it killed.
    int check();

    // The processes below `root`, found through /proc.
    static std::vector<pid_t> descendants(pid_t root);
    // Resident size of a process in bytes; 0 when it is gone.
    static guint64 residentBytes(pid_t pid);

private:
    guint64 m_limit;
    guint m_timer = 0;
    std::vector<pid_t> m_watched;
    gint64 m_listedAt = 0; // when m_watched was last found, in monotonic microseconds
};

} // namespace qb
