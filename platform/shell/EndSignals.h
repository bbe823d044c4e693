#pragma once
// The requests to end that come from outside the windows: SIGTERM (a logout or a shutdown),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away). A signal handler may
// do next to nothing, so it only writes the signal's number into a pipe; the event loop
// reads it and raises EndRequested, where the windows close as their close boxes would.
#include <QObject>

class QSocketNotifier;

namespace qb {

class EndSignals : public QObject {
    Q_OBJECT
public:
    // Takes over the three signals for the life of this object (one at a time); the
    // previous handlers come back when it goes.
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

    bool active() const { return m_notifier != nullptr; }
    // True once one of the signals has come, also before the event loop has seen it: work
    // that blocks the loop (a wait for another program) looks here to stop waiting.
    static bool requested();

signals:
    void EndRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace qb
