#include "platform/shell/PrefixInstance.h"
#include "platform/filesystem/PrivateFolder.h"
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qb {

namespace {

constexpr int kLongestLine = 64; // a request is one short word; more is not ours
constexpr int kPeerMs = 5000;    // a peer that says nothing in this time is dropped

// A folder only this user can enter: a real folder (no link), ours, closed to group and others.
bool ownPrivateFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

QByteArray requestLine(PrefixInstance::Request r)
{
    return r == PrefixInstance::Request::ChoosePrefix ? QByteArrayLiteral("choose-prefix\n") : QByteArrayLiteral("show\n");
}

} // namespace

PrefixInstance::PrefixInstance(QString prefixRoot, QString folder, QString fallback, QObject* parent)
    : QObject(parent), m_key(key(prefixRoot)), m_folder(std::move(folder)), m_fallback(std::move(fallback))
{
    m_base = m_folder + QLatin1Char('/') + m_key;
}

PrefixInstance::~PrefixInstance()
{
    delete m_server; // removes its socket before the lock goes, so no later start meets it
    if (m_lock >= 0)
        ::close(m_lock);
}

QString PrefixInstance::defaultFolder()
{
    // The runtime folder counts only as the freedesktop rules describe it: the user's own,
    // closed to everyone else. A shared one would let another user plant the socket.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && ownPrivateFolder(runtime))
        return runtime + QStringLiteral("/quillbrook");
    // Once moved, always there: a start that used the temporary folder again after its
    // stranger's folder went would not find the Quillbrook that moved.
    const QString moved = movedFolder();
    if (ownPrivateFolder(moved))
        return moved;
    return QDir::tempPath() + QStringLiteral("/quillbrook-%1").arg(::geteuid());
}

QString PrefixInstance::movedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quillbrook/instances");
}

QString PrefixInstance::key(const QString& prefixRoot)
{
    // A prefix Quillbrook is about to make does not exist yet: its nearest existing folder
    // is resolved and the rest appended, as the folder will be found once it is made.
    QString path = QDir::cleanPath(QFileInfo(prefixRoot).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(path) && path != QStringLiteral("/")) {
        rest = QLatin1Char('/') + QFileInfo(path).fileName() + rest;
        path = QFileInfo(path).path();
    }
    const QString canonical = QDir::cleanPath(QFileInfo(path).canonicalFilePath() + rest);
    return QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString PrefixInstance::privateFolder(const QString& folder)
{
    // The folders above are made as the user's alone too (the cache folder may be new).
    if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
        makePrivatePath(QFileInfo(folder).path());
    if (folder.isEmpty())
        return tr("no folder for the lock");
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return tr("%1 cannot be made: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!ownPrivateFolder(folder))
        return tr("%1 is not a folder of this user's own, closed to others").arg(folder);
    return {};
}

bool PrefixInstance::socketFits() const
{
    return QFile::encodeName(m_base + QStringLiteral(".socket")).size() < int(sizeof(sockaddr_un::sun_path));
}

bool PrefixInstance::tryLock() { return ::flock(m_lock, LOCK_EX | LOCK_NB) == 0; }

PrefixInstance::Claim PrefixInstance::claim(Request request, int answerMs)
{
    // Another user's folder (or a link, or one open to others) in the temporary folder must
    // neither hold our lock nor turn the check off: the lock goes where only we can go.
    QString why = privateFolder(m_folder);
    if (!why.isEmpty() && !m_fallback.isEmpty() && m_fallback != m_folder) {
        const QString moved = privateFolder(m_fallback);
        if (moved.isEmpty()) {
            // Said, though all is well: someone else made that folder.
            m_problem = tr("%1; the lock is in %2 instead").arg(why, m_fallback);
            m_folder = m_fallback;
            m_base = m_folder + QLatin1Char('/') + m_key;
            why.clear();
        } else {
            why += QStringLiteral("; ") + moved;
        }
    }
    if (!why.isEmpty()) {
        m_problem = tr("Quillbrook cannot make sure that it runs only once on this prefix, so it does not start: %1.")
                        .arg(why);
        return Claim::CannotCheck;
    }
    const QString lockFile = m_base + QStringLiteral(".lock");
    m_lock = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        m_problem = tr("Quillbrook cannot make sure that it runs only once on this prefix, so it does not start: "
                       "%1 cannot be opened: %2.")
                        .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::CannotCheck;
    }
    if (tryLock())
        return listen();
    if (errno != EWOULDBLOCK) {
        m_problem = tr("Quillbrook cannot make sure that it runs only once on this prefix, so it does not start: "
                       "%1 cannot be locked: %2.")
                        .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::CannotCheck;
    }
    return handOver(request, answerMs);
}

PrefixInstance::Claim PrefixInstance::listen()
{
    const QString socket = m_base + QStringLiteral(".socket");
    // The lock stays held whatever becomes of the socket: a later start then says this one
    // does not answer, rather than opening a second program on the prefix.
    if (!socketFits()) {
        m_problem = tr("the path %1 is too long for a local socket: a later start on this prefix cannot reach this one")
                        .arg(socket);
        return Claim::First;
    }
    // The lock is ours, so no Quillbrook serves this prefix: a socket still there is one a
    // crash left behind.
    QLocalServer::removeServer(socket);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socket)) {
        m_problem = tr("%1 cannot be listened on (%2): a later start on this prefix cannot reach this one")
                        .arg(socket, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return Claim::First;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QTimer::singleShot(kPeerMs, peer, [peer] { peer->abort(); });
        }
    });
    return Claim::First;
}

void PrefixInstance::answer(QLocalSocket* peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kLongestLine)
            peer->abort();
        return;
    }
    const QByteArray line = peer->readLine(kLongestLine + 1);
    Request request;
    if (line == requestLine(Request::Show))
        request = Request::Show;
    else if (line == requestLine(Request::ChoosePrefix))
        request = Request::ChoosePrefix;
    else {
        peer->abort();
        return;
    }
    // Answered first: what the request does may wait for the user (the chooser).
    peer->write("ok\n");
    peer->flush();
    peer->disconnectFromServer();
    emit requested(request);
}

PrefixInstance::Claim PrefixInstance::handOver(Request request, int answerMs)
{
    const QString socket = m_base + QStringLiteral(".socket");
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(0, answerMs - clock.elapsed())); };
    QLocalSocket peer;
    if (!socketFits()) {
        m_problem = tr("Quillbrook already runs on this prefix, and the path %1 is too long to reach it.").arg(socket);
        return Claim::NoAnswer;
    }
    // The holder may still be starting (it listens just after it takes the lock) or may end
    // meanwhile, and then the prefix is this one's.
    for (;;) {
        peer.connectToServer(socket);
        if (peer.waitForConnected(std::min(1000, left())))
            break;
        peer.abort();
        if (tryLock())
            return listen();
        if (left() == 0) {
            m_problem = tr("Quillbrook already runs on this prefix but does not answer.");
            return Claim::NoAnswer;
        }
        QThread::msleep(100);
    }
    peer.write(requestLine(request));
    peer.flush();
    while (!peer.canReadLine() && peer.state() == QLocalSocket::ConnectedState && left() > 0)
        peer.waitForReadyRead(left());
    if (peer.readLine(kLongestLine + 1) == "ok\n")
        return Claim::Handed;
    m_problem = tr("Quillbrook already runs on this prefix but does not answer.");
    return Claim::NoAnswer;
}

} // namespace qb
