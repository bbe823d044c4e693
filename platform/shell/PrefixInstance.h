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
//
// Without a runtime folder of the user's own, the folder is quillbrook-UID in the temporary
// folder, which another user may have made first (or made a link, or left open to others).
// Then the locks move to a folder under the user's own cache folder, which nobody else can
// make, and stay there: every later start finds them there, whatever becomes of the
// temporary folder. The check is never skipped: a start that finds no folder of its own
// for the lock does not run.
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
        CannotCheck, // no folder of the user's own to hold the lock in: this start ends; problem() says why
    };

    // `folder` holds the locks and sockets, or `fallback` when `folder` is not the user's
    // own; each is made (0700) when missing.
    explicit PrefixInstance(QString prefixRoot, QString folder = defaultFolder(), QString fallback = movedFolder(),
                            QObject* parent = nullptr);
    ~PrefixInstance() override;

    // Takes the prefix, or hands `request` to the process that holds it and waits for its
    // answer at most `answerMs`. A First claim may still have a problem(): it holds the
    // prefix, but later starts cannot hand it their requests.
    Claim claim(Request request, int answerMs = 15000);
    const QString& problem() const { return m_problem; }
    // The folder the lock is in, once claimed.
    const QString& folder() const { return m_folder; }

    // quillbrook/ in $XDG_RUNTIME_DIR when that is the user's own; else movedFolder() once
    // the locks have moved there; else quillbrook-UID in the temporary folder.
    static QString defaultFolder();
    // Where the locks move when the temporary folder's is not the user's own:
    // quillbrook/instances in the user's cache folder ($XDG_CACHE_HOME, ~/.cache).
    static QString movedFolder();
    // The name of a prefix's lock and socket: a hash of its canonical path, so that every
    // way of writing one folder (links, "..", a trailing slash) comes to the same name.
    static QString key(const QString& prefixRoot);

signals:
    void requested(qb::PrefixInstance::Request request);

private:
    // Makes `folder` when missing; an empty text when it is the user's own, else why not.
    static QString privateFolder(const QString& folder);
    bool socketFits() const;
    bool tryLock();
    Claim listen();
    Claim handOver(Request request, int answerMs);
    void answer(QLocalSocket* peer);

    QString m_key;
    QString m_folder, m_fallback;
    QString m_base; // m_folder/key: the lock is m_base.lock, the socket m_base.socket
    QString m_problem;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace qb
