#pragma once
// Waiting in tests and benchmarks: on a condition while the event loop runs, and for a
// process to end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <functional>

namespace qbtest {

// Runs the event loop until `done` holds or `ms` pass; returns done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    QTimer wake; // nothing else may wake the loop when the condition is about a file or a process
    wake.start(10);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Whether a process has ended: gone, or a zombie its parent has not collected yet.
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z"; // the state, after the name
}

} // namespace qbtest
