#pragma once
// One Quillbrook per prefix. Two on the same prefix would stand their windows on top of each
// other and the last to close would overwrite the other's placements, so a start on a prefix
// that already has its Quillbrook hands its request to that one and ends.
//
// The first start on a prefix holds a lock on a file named after the prefix (a hash of its
// canonical path) and listens on a local socket beside it, in a folder of the user's own
// (mode 0700) in the runtime folder. The kernel drops the lock when its process ends, however
// it ends, so a crash stops no later start; the socket a crash leaves behind is removed only
// by a start that holds the lock. Another user can neither reach the socket nor plant one.
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace qb {

class PrefixInstance : public QObject {
    Q_OBJECT
public:
    enum class Request {
        Show,         // raise and activate the windows
        ChoosePrefix, // ask which prefix to work on
    };
    enum class Claim {
        First,     // this process works on the prefix; later starts reach it through requested()
        Handed,    // the Quillbrook on the prefix took the request: this start ends
        NoAnswer,  // one holds the prefix but did not answer in time; problem() says so
        Unguarded, // no private folder or socket to be had: run without the check; problem() says why
    };

    // `folder` holds the locks and sockets; it is made (0700) when missing.
    explicit PrefixInstance(QString prefixRoot, QString folder = defaultFolder(), QObject* parent = nullptr);
    ~PrefixInstance() override;

    // Takes the prefix, or hands `request` to the process that holds it and waits for its
    // answer at most `answerMs`.
    Claim claim(Request request, int answerMs = 15000);
    const QString& problem() const { return m_problem; }

    // quillbrook/ in $XDG_RUNTIME_DIR when that is the user's own, else quillbrook-UID in
    // the temporary folder.
    static QString defaultFolder();
    // The name of a prefix's lock and socket: a hash of its canonical path, so that every
    // way of writing one folder (links, "..", a trailing slash) comes to the same name.
    static QString key(const QString& prefixRoot);

signals:
    void requested(qb::PrefixInstance::Request request);

private:
    bool privateFolder();
    bool tryLock();
    Claim listen();
    Claim handOver(Request request, int answerMs);
    void answer(QLocalSocket* peer);

    QString m_folder;
    QString m_base; // m_folder/key: the lock is m_base.lock, the socket m_base.socket
    QString m_problem;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace qb
