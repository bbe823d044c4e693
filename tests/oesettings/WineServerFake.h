#pragma once
// The trace a running wineserver leaves for a prefix, made by hand: its server folder with
// a lock file, the lock held or not. Nothing is started; the lock is held by this process
// through its own open file description, which looks to others like any other holder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qbtest {

class FakeWineServer {
public:
    enum class Layout { Debian, Wine };

    // Debian's layout goes below tmpRoot, which the caller has made $TMPDIR.
    FakeWineServer(const QString& prefixRoot, Layout layout, const QString& tmpRoot = {})
    {
        struct stat st {};
        if (::stat(QFile::encodeName(prefixRoot).constData(), &st) != 0)
            throw std::runtime_error("no prefix");
        const QString server = QStringLiteral("/server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
        if (layout == Layout::Debian) {
            QFile name(prefixRoot + QStringLiteral("/wineserver"));
            if (!name.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write the server name");
            name.write("wine-Test01");
            m_top = tmpRoot + QStringLiteral("/wine-Test01");
        } else {
            m_top = QStringLiteral("/tmp/.wine-%1").arg(::getuid());
            m_ownTop = !QFileInfo::exists(m_top);
        }
        m_dir = m_top + server;
        if (!QDir().mkpath(m_dir))
            throw std::runtime_error("cannot make the server folder");
        m_fd = ::open(QFile::encodeName(lockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw std::runtime_error("cannot make the lock");
    }
    ~FakeWineServer()
    {
        ::close(m_fd);
        QDir(m_ownTop ? m_top : m_dir).removeRecursively();
    }

    QString lockFile() const { return m_dir + QStringLiteral("/lock"); }

    void hold(bool on)
    {
        struct flock fl {};
        fl.l_type = on ? F_WRLCK : F_UNLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0)
            throw std::runtime_error("cannot lock");
    }

private:
    QString m_top, m_dir;
    bool m_ownTop = false;
    int m_fd = -1;
};

} // namespace qbtest
