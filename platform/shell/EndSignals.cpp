/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a non-blocking pipe. The handler marks
 * EndRequest and writes the signal number as one byte. A QSocketNotifier on the read end then
 * calls readPipe(), which emits EndRequested. The pipe and the saved handlers are process globals,
 * so only one instance holds them at a time.
 */
#include "platform/shell/EndSignals.h"
#include "platform/filesystem/EndRequest.h"
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
// Handlers in place before the constructor ran, in kSignals order; the destructor puts them back.
struct sigaction g_previous[kSignals.size()];

// Runs in signal context: write() is async-signal-safe; errno is the interrupted code's.
void onSignal(int sig)
{
    const int saved = errno;
    EndRequest::raise();
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent)
{
    // An open pipe means another instance is active; a failed pipe2 also leaves the defaults.
    // Either way m_notifier stays null, so active() is false and the destructor does nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (g_pipe[0] < 0)
            g_pipe[0] = g_pipe[1] = -1;
        return; // another instance holds the signals, or no pipe: the defaults stay
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool EndSignals::requested() { return EndRequest::raised(); }

void EndSignals::readPipe()
{
    unsigned char byte = 0;
    // Reads until the pipe is empty, so two signals arriving before one wakeup give two emits.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit EndRequested(byte);
}

} // namespace qb
