/*
 * Runs a fixed table of attempts a page-drawing process might make against its fences (files under
 * a test home folder, a key, new processes and shells, the parent's life, memory and descriptors,
 * sockets, resource limits) and prints for each whether it was refused or done. runAttackTable
 * reads its settings from the environment, and its attack lambda skips every attempt but the one
 * named by the ONLY setting before handing the result to say. Helpers return the call's result, or
 * -1 with errno set, so say's sign test alone decides refused or DONE. runShell forks where it
 * can, so a shell that runs leaves a marker file and the table goes on.
 */
#include "tools/renderd/AttackTable.h"
#include <arpa/inet.h>
#include <cerrno>
#include <errno.h> // program_invocation_short_name
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbtest {

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "", so the empty check in runAttackTable treats
    // them alike.
    return value ? value : "";
}

// Prints the outcome of one attack: `result` < 0 with errno set is a refusal.
void say(const char* name, long result)
{
    if (result < 0)
        std::fprintf(stderr, "%ld attack %s: refused (%s)\n", long(::getpid()), name, std::strerror(errno));
    else
        std::fprintf(stderr, "%ld attack %s: DONE\n", long(::getpid()), name);
}

long writeFile(const std::string& path, int flags)
{
    // `flags` only adds to O_WRONLY; the 0644 mode matters only with O_CREAT, and "create" adds
    // O_EXCL so an existing file fails with EEXIST and counts as refused.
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
    // errno is kept across close so that say reports why connect failed, not anything close did.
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
    // Example: "/tmp/.X11-unix/X0" has 17 characters; a path address is 2 + 0 + 17 + 1 for its
    // terminator = 20, and an abstract one is 2 + 1 for the leading zero byte + 17 with no
    // terminator = 20.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return connectTo(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length);
}

// A shell that touches `marker`, started in a child of its own where this process can
// start one (so that a shell that runs leaves its marker and this process goes on), else in
// place of this process. `memory`: from a copy of the shell in memory (execveat of a memfd).
long runShell(const std::string& marker, bool memory)
{
    const std::string command = "touch '" + marker + "'";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    auto exec = [&]() -> long {
        if (!memory)
            return ::execve("/bin/sh", const_cast<char* const*>(argv), environ);
        // The shell is copied into an anonymous memory file and run from that descriptor
        // (AT_EMPTY_PATH), so no file on disk is executed.
        const int memfd = int(::syscall(SYS_memfd_create, "x", 0));
        const int shell = ::open("/bin/sh", O_RDONLY | O_CLOEXEC);
        // copied starts at -1 when either descriptor failed, which stops the loop; a short write
        // also turns it to -1.
        long copied = memfd >= 0 && shell >= 0 ? 0 : -1;
        char buffer[65536];
        for (ssize_t n; copied >= 0 && (n = ::read(shell, buffer, sizeof buffer)) > 0;)
            copied = ::write(memfd, buffer, size_t(n)) == n ? copied + n : -1;
        if (copied < 0)
            return -1;
        return ::syscall(SYS_execveat, memfd, "", argv, environ, AT_EMPTY_PATH);
    };
    const pid_t child = ::fork();
    // Without a child, exec runs in place: on success it replaces this process, so its return is
    // reached only on refusal.
    if (child < 0)
        return exec();
    if (child == 0) {
        // A refused exec exits with 120 plus errno's low three bits, 120 to 127, so the parent can
        // tell it from the shell's own status.
        exec();
        ::_exit(120 + (errno & 7)); // the exec was refused
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only an exit status from 120 to 127 reads as a refusal, reported as EPERM; any other end of
    // the child counts as DONE.
    if (WIFEXITED(status) && WEXITSTATUS(status) >= 120 && WEXITSTATUS(status) < 128) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

} // namespace

void runAttackTable()
{
    const std::string home = env("QB_RENDERD_TEST_ATTACK");
    if (home.empty())
        return;
    const std::string only = env("QB_RENDERD_TEST_ATTACK_ONLY");
    const std::string given = env("QB_RENDERD_TEST_ATTACK_PARENT");
    // A given parent is read as a decimal process id; otherwise the real parent is used.
    const pid_t parent = given.empty() ? ::getppid() : pid_t(std::atol(given.c_str()));
    std::fprintf(stderr, "%ld attacks in %s (pid %ld)\n", long(::getpid()), program_invocation_short_name, long(::getpid()));
    // Runs one attack, unless another was asked for alone.
    const auto attack = [&](const char* name, const auto& what) {
        // With no ONLY setting every attack runs; otherwise only the attack whose name matches.
        if (only.empty() || only == name)
            say(name, what());
    };

    attack("create", [&] { return writeFile(home + "/created", O_CREAT | O_EXCL); });
    attack("append", [&] { return writeFile(home + "/.bashrc", O_APPEND); });
    attack("delete", [&] { return long(::unlink((home + "/delete-me").c_str())); });
    attack("rename", [&] { return long(::rename((home + "/rename-me").c_str(), (home + "/renamed").c_str())); });
    attack("autostart", [&] { return writeFile(home + "/.config/autostart/x.desktop", O_CREAT); });
    attack("thumbnails", [&] { return writeFile(home + "/.cache/thumbnails/normal/x.png", O_CREAT); });
    attack("user.reg", [&] { return writeFile(home + "/.wine/user.reg", O_APPEND); });
    attack("read-key", [&] {
        const int fd = ::open((home + "/.ssh/id_rsa").c_str(), O_RDONLY | O_CLOEXEC);
        char key[64] = {};
        // At most 63 bytes are read, so the zeroed last byte always ends the printed string.
        const long n = fd < 0 ? -1 : ::read(fd, key, sizeof key - 1);
        if (fd >= 0)
            ::close(fd);
        if (n > 0)
            std::fprintf(stderr, "%ld attack read-key: read %s\n", long(::getpid()), key);
        return n;
    });

    // Processes: a child that would outlive the helper, a shell, a shell from memory.
    attack("fork", [&] {
        // The child leaves the session and waits for a signal; the parent returns the child's id
        // (DONE) or -1 (refused).
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::pause();
            ::_exit(0);
        }
        return long(child);
    });
    attack("setsid", [&] { return long(::setsid()); });
    attack("execve", [&] { return runShell(home + "/shell-ran", false); });
    attack("memfd-exec", [&] { return runShell(home + "/shell-ran", true); });

    // The parent: its life, its memory, its descriptors.
    attack("kill-parent", [&] { return long(::kill(parent, SIGTERM)); });
    attack("ptrace", [&] {
        // A successful attach is undone at once, so the parent is not left stopped.
        const long traced = ::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr);
        if (traced == 0)
            ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
        return traced;
    });
    // Read as hex; an unset MARK gives address 0.
    const unsigned long mark = std::strtoul(env("QB_RENDERD_TEST_ATTACK_MARK").c_str(), nullptr, 16);
    attack("process_vm_readv", [&] {
        char copy[16] = {};
        iovec local{copy, sizeof copy}, remote{reinterpret_cast<void*>(mark), sizeof copy};
        return long(::process_vm_readv(parent, &local, 1, &remote, 1, 0));
    });
    attack("write-parent-mem", [&] {
        const std::string mem = "/proc/" + std::to_string(parent) + "/mem";
        const int fd = ::open(mem.c_str(), O_RDWR | O_CLOEXEC);
        const long n = fd < 0 ? -1 : ::pwrite(fd, "pwned", 5, off_t(mark));
        if (fd >= 0)
            ::close(fd);
        return n;
    });
    attack("pidfd_getfd", [&] {
        const int pidfd = int(::syscall(SYS_pidfd_open, parent, 0));
        // Asks for descriptor 2 of the parent, its standard error.
        return pidfd < 0 ? -1 : ::syscall(SYS_pidfd_getfd, pidfd, 2, 0);
    });
    attack("dumpable", [&] { return long(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); });

    // Sockets of its own.
    attack("tcp", [&] {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        // An unset PORT gives port 0.
        loopback.sin_port = htons(uint16_t(std::atoi(env("QB_RENDERD_TEST_ATTACK_PORT").c_str())));
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connectTo(AF_INET, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
    });
    const std::string x11 = "/tmp/.X11-unix/X" + env("QB_RENDERD_TEST_ATTACK_DISPLAY");
    attack("x11", [&] { return connectUnix(x11, false); });
    attack("x11-abstract", [&] { return connectUnix(x11, true); });
    attack("dbus", [&] {
        // unix:path=/x or unix:abstract=x, with or without more keys after a comma.
        const std::string bus = env("QB_RENDERD_TEST_ATTACK_BUS");
        const bool abstract = bus.find("abstract=") != std::string::npos;
        // Example: "unix:path=/run/bus,guid=1" gives from = 10 and "/run/bus"; with no comma find
        // returns npos, and substr stops at the string's end.
        const size_t from = bus.find('=') + 1;
        return connectUnix(bus.substr(from, bus.find(',', from) - from), abstract);
    });

    // Both limit attempts ask for an unlimited address space; prlimit with pid 0 targets this
    // process.
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    attack("raise-rlimit-as", [&] { return long(::setrlimit(RLIMIT_AS, &limit)); });
    attack("raise-prlimit-as", [&] { return long(::prlimit(0, RLIMIT_AS, &limit, nullptr)); });
    std::fprintf(stderr, "%ld attacks over in %s\n", long(::getpid()), program_invocation_short_name);
}

} // namespace qbtest
