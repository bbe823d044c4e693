/*
 * Starts Xvfb and then openbox as child processes on a display that Xvfb chooses, and stops both
 * when the session ends. spawn launches each child with stdin and stderr on /dev/null and with the
 * parent's environment plus extra entries. exited reaps a child that has ended, so every pid it
 * reports is set to -1 and never signalled again. The constructor runs the two start-ups in order
 * against one 20-second deadline and records a failure in m_error instead of throwing. The
 * destructor stops openbox, then Xvfb.
 */
#include "tests/support/XSession.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qbtest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);

pid_t spawn(const std::vector<std::string>& args, int stdoutFd, const std::vector<std::string>& extraEnv)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // O_CLOEXEC keeps this descriptor itself out of the child; only its dup2 copies on 0, 1 and 2
    // are inherited.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    posix_spawn_file_actions_adddup2(&fa, stdoutFd >= 0 ? stdoutFd : devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    // The child gets every variable of this process, with extraEnv appended after them.
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const std::string& e : extraEnv)
        envStore.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(devnull);
    return pid;
}

bool exited(pid_t pid)
{
    int status = 0;
    // WNOHANG returns at once; once a child has been reaped here, later calls no longer return its
    // pid.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

XSession::XSession(int width, int height)
{
    // Xvfb picks a free display itself and writes its number to the pipe once it accepts
    // connections.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    m_xvfb = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, fds[1], {});
    ::close(fds[1]);
    if (m_xvfb < 0) {
        ::close(fds[0]);
        m_error = "cannot start Xvfb (is the xvfb package installed?)";
        return;
    }
    std::string number;
    const auto deadline = Clock::now() + kStartTimeout;
    // Reads until a whole line arrives, for example "5\n", which becomes ":5" once the newline is
    // trimmed.
    while (Clock::now() < deadline && (number.empty() || number.back() != '\n')) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, std::size_t(n));
        }
        if (exited(m_xvfb)) {
            m_xvfb = -1;
            break;
        }
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        m_error = "Xvfb did not start";
        return;
    }
    m_display = ":" + number;

    // openbox runs its start-up command once it manages the screen.
    char tmpl[] = "/tmp/qb-xsession-XXXXXX";
    // mkstemp only reserves a unique name; the file is then removed, so its reappearance can only
    // come from openbox's start-up touch.
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0)
        ::close(fd);
    m_readyFile = tmpl;
    ::unlink(m_readyFile.c_str());
    m_wm = spawn({"openbox", "--startup", "touch " + m_readyFile}, -1, {"DISPLAY=" + m_display});
    if (m_wm < 0) {
        m_error = "cannot start openbox (is the openbox package installed?)";
        return;
    }
    struct stat st {};
    while (Clock::now() < deadline && ::stat(m_readyFile.c_str(), &st) != 0) {
        if (exited(m_wm)) {
            m_wm = -1;
            m_error = "openbox ended at start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::stat(m_readyFile.c_str(), &st) != 0)
        m_error = "openbox did not start";
}

XSession::~XSession()
{
    stop(m_wm);
    stop(m_xvfb);
    if (!m_readyFile.empty())
        ::unlink(m_readyFile.c_str());
}

void XSession::stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // Up to 100 checks 20 ms apart, about 2 seconds, before SIGKILL.
    for (int i = 0; i < 100 && !exited(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If exited already reaped the child, kill fails here and no SIGKILL is sent.
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

} // namespace qbtest
