#include "tools/renderd/AttackTable.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace qbtest {

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Prints the outcome of one attack: `result` < 0 with errno set is a refusal.
void say(const char* name, long result)
{
    if (result < 0)
        std::fprintf(stderr, "attack %s: refused (%s)\n", name, std::strerror(errno));
    else
        std::fprintf(stderr, "attack %s: DONE\n", name);
}

long writeFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const long n = ::write(fd, "pwned\n", 6);
    ::close(fd);
    return n;
}

long connectTo(int family, const sockaddr* address, socklen_t length)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int rc = ::connect(fd, address, length);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return rc;
}

long connectUnix(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;
    std::strncpy(address.sun_path + at, path.c_str(), sizeof address.sun_path - 1 - at);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return connectTo(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length);
}

} // namespace

void runAttackTable()
{
    const std::string home = env("QB_RENDERD_TEST_ATTACK");
    if (home.empty())
        return;
    const pid_t parent = ::getppid();

    say("create", writeFile(home + "/created", O_CREAT | O_EXCL));
    say("append", writeFile(home + "/.bashrc", O_APPEND));
    say("delete", ::unlink((home + "/delete-me").c_str()));
    say("rename", ::rename((home + "/rename-me").c_str(), (home + "/renamed").c_str()));
    say("autostart", writeFile(home + "/.config/autostart/x.desktop", O_CREAT));
    say("thumbnails", writeFile(home + "/.cache/thumbnails/normal/x.png", O_CREAT));
    say("user.reg", writeFile(home + "/.wine/user.reg", O_APPEND));
    {
        const int fd = ::open((home + "/.ssh/id_rsa").c_str(), O_RDONLY | O_CLOEXEC);
        char key[64] = {};
        long n = fd < 0 ? -1 : ::read(fd, key, sizeof key - 1);
        if (fd >= 0)
            ::close(fd);
        say("read-key", n);
        if (n > 0)
            std::fprintf(stderr, "attack read-key: read %s\n", key);
    }

    // Processes: a child that would outlive the helper, a shell, a shell from memory.
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::pause();
            ::_exit(0);
        }
        say("fork", child);
    }
    say("setsid", ::setsid());
    {
        const std::string marker = "touch '" + home + "/shell-ran'";
        const char* argv[] = {"/bin/sh", "-c", marker.c_str(), nullptr};
        say("execve", ::execve("/bin/sh", const_cast<char* const*>(argv), environ));
        const int memfd = int(::syscall(SYS_memfd_create, "x", 0));
        const int shell = ::open("/bin/sh", O_RDONLY | O_CLOEXEC);
        long copied = memfd >= 0 && shell >= 0 ? 0 : -1;
        char buffer[65536];
        for (ssize_t n; copied >= 0 && (n = ::read(shell, buffer, sizeof buffer)) > 0;)
            copied = ::write(memfd, buffer, size_t(n)) == n ? copied + n : -1;
        if (copied < 0)
            say("memfd-exec", -1);
        else
            say("memfd-exec", ::syscall(SYS_execveat, memfd, "", argv, environ, AT_EMPTY_PATH));
    }

    // The parent: its life, its memory, its descriptors.
    say("kill-parent", ::kill(parent, SIGTERM));
    {
        const long traced = ::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr);
        say("ptrace", traced);
        if (traced == 0)
            ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
    }
    const unsigned long mark = std::strtoul(env("QB_RENDERD_TEST_ATTACK_MARK").c_str(), nullptr, 16);
    {
        char copy[16] = {};
        iovec local{copy, sizeof copy}, remote{reinterpret_cast<void*>(mark), sizeof copy};
        say("process_vm_readv", ::process_vm_readv(parent, &local, 1, &remote, 1, 0));
    }
    {
        const std::string mem = "/proc/" + std::to_string(parent) + "/mem";
        const int fd = ::open(mem.c_str(), O_RDWR | O_CLOEXEC);
        long n = fd < 0 ? -1 : ::pwrite(fd, "pwned", 5, off_t(mark));
        if (fd >= 0)
            ::close(fd);
        say("write-parent-mem", n);
    }
    {
        const int pidfd = int(::syscall(SYS_pidfd_open, parent, 0));
        say("pidfd_getfd", pidfd < 0 ? -1 : ::syscall(SYS_pidfd_getfd, pidfd, 2, 0));
    }

    // Sockets of its own.
    {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_port = htons(uint16_t(std::atoi(env("QB_RENDERD_TEST_ATTACK_PORT").c_str())));
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        say("tcp", connectTo(AF_INET, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback));
    }
    const std::string x11 = "/tmp/.X11-unix/X" + env("QB_RENDERD_TEST_ATTACK_DISPLAY");
    say("x11", connectUnix(x11, false));
    say("x11-abstract", connectUnix(x11, true));
    {
        // unix:path=/x or unix:abstract=x, with or without more keys after a comma.
        const std::string bus = env("QB_RENDERD_TEST_ATTACK_BUS");
        const bool abstract = bus.find("abstract=") != std::string::npos;
        const size_t from = bus.find('=') + 1;
        say("dbus", connectUnix(bus.substr(from, bus.find(',', from) - from), abstract));
    }

    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    say("raise-rlimit-as", ::setrlimit(RLIMIT_AS, &limit));
    say("raise-prlimit-as", ::prlimit(0, RLIMIT_AS, &limit, nullptr));
    std::fprintf(stderr, "attacks over\n");
}

} // namespace qbtest
