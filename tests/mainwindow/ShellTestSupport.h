#pragma once
// The application object on a temporary prefix, with a stand-in for the user at the
// message boxes and a shell that counts beeps and records what it is asked to open.
#include "platform/forms/MessageBoxes.h"
#include "platform/registry/PrefixRegistry.h"
#include "platform/shell/ShellServices.h"
#include "mainwindow/QuillbrookApp.h"
#include "tests/support/TempPrefix.h"
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <ostream>
#include <utility>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qbtest {

struct RecordedMessages : qb::MessageBoxes {
    QList<std::pair<QString, QString>> shown; // text, title
    void show(QWidget*, const QString& text, const QString& title) override { shown.append({text, title}); }
};

// Counts beeps and records the addresses and programs it is asked to open, opening nothing.
struct CountingShell : qb::ShellServices {
    int beeps = 0;
    QStringList opened;  // addresses
    QStringList started; // command lines
    bool programsStart = true;
    bool openUrl(const QString& url) override
    {
        opened << url;
        return true;
    }
    bool startProgram(const QString& commandLine) override
    {
        started << commandLine;
        return programsStart;
    }
    void beep() override { ++beeps; }
};

struct TestApp {
    RecordedMessages* messages = new RecordedMessages;
    CountingShell* shell = new CountingShell;
    std::unique_ptr<qb::QuillbrookApp> app;

    TestApp(const QString& prefixRoot, const QString& settingsFolder,
            const std::function<void(qb::QuillbrookApp::Options&)>& adjust = {})
    {
        qb::QuillbrookApp::Options o;
        o.prefixRoot = prefixRoot;
        o.settingsFolder = settingsFolder;
        o.messages.reset(messages);
        o.shell.reset(shell);
        if (adjust)
            adjust(o);
        app = std::make_unique<qb::QuillbrookApp>(std::move(o));
    }
    qb::QuillbrookApp* operator->() const { return app.get(); }
};

// Until the prefix registry can read its files, every key is missing.
inline bool registryReadsPrefix(const QString& prefixRoot)
{
    qb::PrefixRegistry reg(prefixRoot + QStringLiteral("/user.reg"), prefixRoot + QStringLiteral("/system.reg"));
    qb::RegHandle h = 0;
    if (reg.openKey(qb::Hive::CurrentUser, "Identities", 0, qb::RegAccess::QueryValue, &h) != 0)
        return false;
    reg.closeKey(h);
    return true;
}

// What the program writes to standard error while this lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        if (m_file.open()) {
            m_saved = ::dup(2);
            ::dup2(m_file.handle(), 2);
        }
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        std::fflush(stderr);
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    void restore()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace qbtest
