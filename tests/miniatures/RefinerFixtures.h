#pragma once
// What the refiner's tests share: a display and a session bus of their own, a loopback
// server that counts every connection, and the processes that carry a mark in their
// environment.
#include "tests/support/Waiting.h"
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

namespace qbtest {

// An X server of the tests' own (CI has no display): Xvfb on the first free display
// number, which it reports on its standard output.
class PrivateDisplay {
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!waitUntil([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 15000)
            || !m_server.canReadLine())
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed();
        m_saved = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toLatin1());
        return true;
    }
    const QString& name() const { return m_display; } // ":N"
    ~PrivateDisplay()
    {
        if (m_display.isEmpty())
            return;
        if (m_saved.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_saved);
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            m_server.kill();
    }

private:
    QProcess m_server;
    QString m_display;
    QByteArray m_saved;
};

// Counts every connection made to it, on IPv4 and IPv6 loopback alike, and answers every
// request with 404 at once, so that a page whose requests got through would still load.
class LoggingServer {
public:
    LoggingServer()
    {
        m_v4.listen(QHostAddress::LocalHost, 0);
        m_v6.listen(QHostAddress::LocalHostIPv6, m_v4.serverPort());
        for (QTcpServer* s : {&m_v4, &m_v6})
            QObject::connect(s, &QTcpServer::newConnection, s, [this, s] {
                while (QTcpSocket* c = s->nextPendingConnection()) {
                    ++connections;
                    QObject::connect(c, &QTcpSocket::readyRead, c, [this, c] {
                        requests << c->readAll();
                        c->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        c->disconnectFromHost();
                    });
                }
            });
    }
    quint16 port() const { return m_v4.serverPort(); }
    int connections = 0;
    QList<QByteArray> requests;

private:
    QTcpServer m_v4, m_v6;
};

// Process ids of every process (but this one) whose environment holds `marker`.
inline QList<qint64> processesWith(const QByteArray& marker)
{
    QList<qint64> found;
    QDirIterator it(QStringLiteral("/proc"));
    while (it.hasNext()) {
        bool number = false;
        const qint64 pid = it.next().section(QLatin1Char('/'), -1).toLongLong(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile env(it.filePath() + QStringLiteral("/environ"));
        if (env.open(QIODevice::ReadOnly) && env.readAll().contains(marker))
            found << pid;
    }
    return found;
}

// A session bus of the test's own, as a desktop session has one.
class SessionBus {
public:
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return false;
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!waitUntil([&] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }, 15000))
            return false;
        address = QString::fromLatin1(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~SessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    QString address;

private:
    QProcess m_daemon;
};

} // namespace qbtest
