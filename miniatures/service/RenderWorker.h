#pragma once
// One render worker process (quillbrook-thumbnailer --serve) as the app sees it: started,
// handed one request at a time, watched, and killed. Everything runs on the thread that
// owns the object; replies arrive through a socket notifier, so nothing ever waits for the
// worker.
//
// A worker ends in one of a few ways, each reported once by ended(): it crashed or quit
// (also while starting), its page took longer than the time it was given, it ran out of
// the address space it capped itself at, its page made a call its sandbox forbids, or it
// said something that is not a reply. After
// ended() the object is dead for good; make a new one.
#include "miniatures/service/RenderMessages.h"
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace qb {

class RenderWorker : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Starting, Idle, Busy, Ended };
    enum class End {
        Crashed,     // died, or closed its output, without being asked to
        TimedOut,    // a page took longer than its time
        OutOfMemory, // said so, then quit
        Garbled,     // sent something that is not a reply
        NeverReady,  // did not come up within the start-up time
        BrokeSandbox, // the page made a call the worker's sandbox forbids (said so, then quit)
    };

    RenderWorker(QString program, QStringList arguments, QObject* parent = nullptr);
    // Kills the process if it is working; an idle one sees its input close and quits by
    // itself once it has finished writing to the disk cache. Never waits.
    ~RenderWorker() override;

    // Takes whatever the worker has sent so far without waiting (replies are otherwise
    // read when the event loop turns); signals may be emitted from inside.
    void poll();

    // Lets go of the worker at once and for good, without a signal: killed if it is
    // working, its pipes closed, the object deleted later (it may be in its own signal).
    void abandon();

    // Spawns the process; false (with error()) when it cannot be started at all.
    bool start(int startupTimeoutMs = 20000);
    // Only while Idle: sends the request and gives it `timeoutMs` to be answered. False when
    // the worker turned out to be gone (ended() has been emitted, for no request).
    bool send(const RenderRequest& request, int timeoutMs);

    State state() const { return m_state; }
    pid_t pid() const { return m_pid; }
    const QString& error() const { return m_error; }
    quint64 currentRequest() const { return m_current; }

    // Reaps workers killed earlier that had not quite gone yet.
    static void reapEnded();

signals:
    void ready();
    void replied(const RenderReply& reply);
    // The process is gone or being killed; `request` is the one it was working on (0: none).
    void ended(End how, quint64 request);

private:
    void onReadable();
    void onTimeout();
    void finish(End how);
    void closeDescriptors();
    void killProcess();

    QString m_program;
    QStringList m_arguments;
    State m_state = State::NotStarted;
    pid_t m_pid = -1;
    int m_toWorker = -1;
    int m_fromWorker = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    QByteArray m_buffer;
    quint64 m_current = 0;
    QString m_error;
};

} // namespace qb
