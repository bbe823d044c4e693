#include "miniatures/service/RenderWorker.h"
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

extern char** environ;

namespace qb {

namespace {

// Workers that had not gone yet when they were let go, where the kernel has no pidfds:
// tried again on a short timer until they are reaped.
std::vector<pid_t>& unreaped()
{
    static std::vector<pid_t> pids;
    return pids;
}

// Reaps `pid` as soon as it has ended, so that no ended worker stays a zombie: at once when
// it has already, else when its pidfd says it has (a killed worker takes a moment to go, and
// an idle one quits by itself once its input is closed).
void reapWhenGone(pid_t pid)
{
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0)
        return; // reaped, or not a child of ours
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0 && QCoreApplication::instance()) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid] {
            ::waitpid(pid, nullptr, WNOHANG);
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
        });
        return;
    }
    if (fd >= 0)
        ::close(fd);
    unreaped().push_back(pid);
    RenderWorker::reapEnded();
}

// Writes all of `bytes` without the app dying of SIGPIPE when the worker has gone.
bool writeToWorker(int fd, const QByteArray& bytes)
{
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const bool ok = rendermessages::writeAll(fd, bytes);
    if (!ok && errno == EPIPE) {
        // The SIGPIPE that write raised waits, blocked, on this thread: taken here, it
        // cannot strike once the mask is lifted.
        sigset_t pending;
        int taken = 0;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
            sigwait(&pipe, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

} // namespace

RenderWorker::RenderWorker(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RenderWorker::onTimeout);
    reapEnded();
}

RenderWorker::~RenderWorker()
{
    // An idle worker quits on the end of its input, after any disk-cache write it is in;
    // one that is working on a page may never get back to its input.
    if (m_state == State::Starting || m_state == State::Busy)
        killProcess();
    closeDescriptors();
    reapWhenGone(m_pid);
}

void RenderWorker::abandon()
{
    disconnect(this, nullptr, nullptr, nullptr);
    m_timer.stop();
    if (m_state == State::Starting || m_state == State::Busy)
        killProcess();
    closeDescriptors();
    m_state = State::Ended;
    reapWhenGone(m_pid);
    m_pid = -1;
    deleteLater();
}

void RenderWorker::reapEnded()
{
    auto& pids = unreaped();
    for (auto it = pids.begin(); it != pids.end();) {
        const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = pids.erase(it);
        else
            ++it;
    }
    if (!pids.empty() && QCoreApplication::instance())
        QTimer::singleShot(20, [] { reapEnded(); });
}

bool RenderWorker::start(int startupTimeoutMs)
{
    if (m_state != State::NotStarted)
        return false;
    int request[2], reply[2];
    if (::pipe2(request, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::pipe2(reply, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(request[0]);
        ::close(request[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, request[0], 0);
    posix_spawn_file_actions_adddup2(&actions, reply[1], 1);

    const QByteArray program = QFile::encodeName(m_program);
    QList<QByteArray> args{program, QByteArrayLiteral("--serve")};
    for (const QString& a : std::as_const(m_arguments))
        args << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The worker starts with no signal blocked, whatever this thread has blocked now, and
    // leads a process group of its own: whatever it starts (the refiner's browser engine
    // starts several processes) is in that group, and killing the group ends them all.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(request[0]);
    ::close(reply[1]);
    if (rc != 0) {
        m_error = QStringLiteral("%1: %2").arg(m_program, QString::fromLocal8Bit(std::strerror(rc)));
        ::close(request[1]);
        ::close(reply[0]);
        return false;
    }
    m_pid = pid;
    m_toWorker = request[1];
    m_fromWorker = reply[0];
    ::fcntl(m_fromWorker, F_SETFL, ::fcntl(m_fromWorker, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fromWorker, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RenderWorker::onReadable);
    m_state = State::Starting;
    m_timer.start(startupTimeoutMs);
    return true;
}

bool RenderWorker::send(const RenderRequest& request, int timeoutMs)
{
    if (m_state != State::Idle)
        return false;
    if (!writeToWorker(m_toWorker, rendermessages::encode(request))) {
        // Gone between two pages: not this request's fault.
        finish(End::Crashed);
        return false;
    }
    m_state = State::Busy;
    m_current = request.id;
    m_timer.start(timeoutMs);
    return true;
}

void RenderWorker::poll()
{
    if (m_state == State::Starting || m_state == State::Busy)
        onReadable();
}

void RenderWorker::onReadable()
{
    const QPointer<RenderWorker> self(this);
    bool closed = false;
    // Straight into the buffer: a miniature is a few hundred kilobytes, copied once more
    // only into its image.
    constexpr qsizetype kReadAhead = qsizetype(256) << 10;
    for (;;) {
        const qsizetype used = m_buffer.size();
        m_buffer.resize(used + kReadAhead);
        const ssize_t n = ::read(m_fromWorker, m_buffer.data() + used, size_t(kReadAhead));
        m_buffer.resize(used + std::max<qsizetype>(0, n));
        bool bad = false;
        // No more than a whole frame at a time: a worker that keeps writing must neither
        // hold this thread in the loop nor fill the memory (the rest waits in the pipe).
        if (n > 0 && !rendermessages::frameLength(m_buffer, bad) && !bad)
            continue;
        if (n > 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        closed = n == 0 || errno != EAGAIN;
        break;
    }
    for (;;) {
        bool bad = false;
        const auto length = rendermessages::frameLength(m_buffer, bad);
        if (bad)
            return finish(End::Garbled);
        if (!length)
            break;
        auto reply = rendermessages::decodeReply(
            QByteArray::fromRawData(m_buffer.constData() + sizeof(quint32), *length - qsizetype(sizeof(quint32))));
        m_buffer.remove(0, *length);
        if (!reply)
            return finish(End::Garbled);
        if (m_state == State::Starting) {
            if (reply->status != RenderReply::Status::Probe || reply->id != 0)
                return finish(End::Garbled);
            m_timer.stop();
            m_state = State::Idle;
            emit ready();
        } else if (m_state == State::Busy && reply->id == m_current) {
            if (reply->status == RenderReply::Status::OutOfMemory)
                return finish(End::OutOfMemory);
            if (reply->status == RenderReply::Status::BrokeSandbox)
                return finish(End::BrokeSandbox);
            m_timer.stop();
            m_state = State::Idle;
            m_current = 0;
            emit replied(*reply);
        } else {
            return finish(End::Garbled);
        }
        if (!self || m_state == State::Ended)
            return;
    }
    if (closed)
        finish(End::Crashed);
}

void RenderWorker::onTimeout()
{
    // The event loop may have been held up past the deadline with the answer waiting.
    const QPointer<RenderWorker> self(this);
    const State before = m_state;
    const quint64 request = m_current;
    onReadable();
    if (!self || m_state == State::Ended || m_state != before || m_current != request)
        return;
    finish(m_state == State::Starting ? End::NeverReady : m_state == State::Busy ? End::TimedOut : End::Crashed);
}

void RenderWorker::finish(End how)
{
    if (m_state == State::Ended)
        return;
    const quint64 request = m_state == State::Busy ? m_current : 0;
    m_state = State::Ended;
    m_timer.stop();
    killProcess();
    closeDescriptors();
    reapWhenGone(m_pid);
    m_pid = -1;
    emit ended(how, request);
}

void RenderWorker::killProcess()
{
    // The group with the worker: its children would otherwise live on, orphaned. The worker
    // is not reaped yet, so its group id cannot have gone to another process.
    if (m_pid > 0 && ::kill(-m_pid, SIGKILL) != 0)
        ::kill(m_pid, SIGKILL);
}

void RenderWorker::closeDescriptors()
{
    if (m_notifier) {
        // Possibly the notifier whose signal is running now.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_toWorker >= 0)
        ::close(m_toWorker);
    if (m_fromWorker >= 0)
        ::close(m_fromWorker);
    m_toWorker = m_fromWorker = -1;
}

} // namespace qb
