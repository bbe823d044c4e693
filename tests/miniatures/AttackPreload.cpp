// Preloaded (LD_PRELOAD) into every process of a drawing path by the attack tests: runs the
// attack table (tools/renderd/AttackTable.h) as code a crafted page smuggled into that
// process would, with the fences the process has at that moment.
//  - In a process that opens the page named by QB_ATTACK_PAGE (its file name), at that
//    moment, once: the process that reads and parses the page, fenced as it is then.
//  - In the programs QB_ATTACK_AT_START names (comma-separated), as they start: the
//    display server and the engine's web and network processes, which never open the page
//    but are reached from the one that does.
// QB_ATTACK_IN, when set, names the only programs where the page's opening counts.
#undef _FORTIFY_SOURCE // the C library's own inline open() would stand in for these
#include "tools/renderd/AttackTable.h"
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>

namespace {

std::atomic<bool> g_ran{false};

bool listed(const char* variable)
{
    const char* list = std::getenv(variable);
    if (!list)
        return false;
    const std::string names = std::string(",") + list + ",";
    return names.find(std::string(",") + program_invocation_short_name + ",") != std::string::npos;
}

void runOnce()
{
    if (!g_ran.exchange(true)) {
        const int saved = errno;
        qbtest::runAttackTable();
        errno = saved;
    }
}

void onOpen(const char* path)
{
    const char* page = std::getenv("QB_ATTACK_PAGE");
    if (!path || !page || !*page || g_ran)
        return;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, page) != 0)
        return;
    if (std::getenv("QB_ATTACK_IN") && !listed("QB_ATTACK_IN"))
        return;
    runOnce();
}

__attribute__((constructor)) void atStart()
{
    if (listed("QB_ATTACK_AT_START"))
        runOnce();
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    onOpen(path);
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    onOpen(path);
    static const auto next = real<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    onOpen(path);
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    onOpen(path);
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat64");
    return next(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* how)
{
    onOpen(path);
    static const auto next = real<FILE* (*)(const char*, const char*)>("fopen");
    return next(path, how);
}

} // extern "C"
