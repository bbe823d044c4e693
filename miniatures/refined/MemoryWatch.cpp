/*
 * Keeps the processes started below this one within a memory limit by polling. A GLib timeout
 * calls check every 100 ms on the default main context; check rebuilds the list of descendants
 * from /proc when the list is empty or over a second old, reads each one's resident size, and
 * sends SIGKILL to any over the limit. A process started between listings is seen only at the next
 * listing. The timeout holds a plain pointer to the object and is removed in the destructor.
 */
#include "miniatures/refined/MemoryWatch.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace qb {

namespace {

constexpr guint kCheckEveryMs = 100;
// The engine starts its processes when it needs them; the list is found again this often.
constexpr gint64 kListAgainUs = 1000 * 1000;

// A small /proc file, whole; empty when it cannot be read.
std::string readSmall(const char* path)
{
    // O_CLOEXEC keeps the descriptor out of any process started meanwhile.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    // One read of at most 1023 bytes; a process that is gone gives an empty string.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

} // namespace

MemoryWatch::MemoryWatch(guint64 limitBytes) : m_limit(limitBytes)
{
    m_timer = g_timeout_add(kCheckEveryMs, [](gpointer self) -> gboolean {
        static_cast<MemoryWatch*>(self)->check();
        return G_SOURCE_CONTINUE;
    }, this);
}

MemoryWatch::~MemoryWatch()
{
    if (m_timer)
        g_source_remove(m_timer);
}

std::vector<pid_t> MemoryWatch::descendants(pid_t root)
{
    std::unordered_map<pid_t, pid_t> parent;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Entries of /proc that are not all digits, such as self, are skipped.
            if (pid <= 0 || *end)
                continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            // pid (comm) state ppid ...: the name may hold anything, so read after its last ')'.
            const std::string stat = readSmall(path);
            const size_t close = stat.rfind(')');
            // After the last ')' come a space, the state, a space and then the parent: in "7 (a)
            // b) S 45", close + 4 points at 45.
            if (close == std::string::npos || close + 4 > stat.size())
                continue;
            parent[pid_t(pid)] = pid_t(std::strtol(stat.c_str() + close + 4, nullptr, 10));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> below;
    for (const auto& [pid, up] : parent) {
        // Climbs from each process's parent towards init and lists the process once root is met;
        // an unknown parent ends the climb.
        for (pid_t p = up; p > 1; ) {
            if (p == root) {
                below.push_back(pid);
                break;
            }
            const auto next = parent.find(p);
            if (next == parent.end())
                break;
            p = next->second;
        }
    }
    return below;
}

guint64 MemoryWatch::residentBytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    const std::string statm = readSmall(path);
    const char* resident = std::strchr(statm.c_str(), ' ');
    // The second field of statm is resident pages: 1000 pages of 4096 bytes give 4,096,000 bytes.
    return resident ? guint64(std::strtoull(resident + 1, nullptr, 10)) * guint64(::sysconf(_SC_PAGESIZE)) : 0;
}

int MemoryWatch::check()
{
    const gint64 now = g_get_monotonic_time();
    // m_listedAt starts at 0, so the first look always lists.
    if (m_watched.empty() || now - m_listedAt > kListAgainUs) {
        m_watched = descendants(::getpid());
        m_listedAt = now;
    }
    int killed = 0;
    for (const pid_t pid : m_watched) {
        const guint64 resident = residentBytes(pid);
        // A process exactly at the limit is left alone.
        if (resident <= m_limit)
            continue;
        std::fprintf(stderr, "quillbrook-renderd: a process of the browser engine used %llu MB, more than %llu MB; stopped\n",
                     static_cast<unsigned long long>(resident >> 20), static_cast<unsigned long long>(m_limit >> 20));
        ::kill(pid, SIGKILL);
        ++killed;
    }
    return killed;
}

} // namespace qb
