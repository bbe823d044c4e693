#pragma once
// A Wayland compositor of the tests' own, headless, with XWayland (or without): GNOME's
// (mutter) or the reference one (weston). Started in a runtime folder of its own, in a
// process group of its own that is ended with it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace qbtest {

class Compositor {
public:
    enum class Kind { Mutter, Weston };
    Compositor(Kind kind, bool xwayland, int width = 1280, int height = 1024);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Empty when it runs; otherwise why not (to skip with).
    const QString& problem() const { return m_problem; }
    // The X display of its XWayland (":N") and the authority file for it; empty without.
    const QString& xDisplay() const { return m_xDisplay; }
    const QString& xAuthority() const { return m_xAuthority; }

    // The environment of a program in this session: a Wayland session, with DISPLAY where
    // XWayland runs, and no platform chosen.
    QProcessEnvironment sessionEnvironment() const;

private:
    bool waitForWayland();
    bool findXWayland();

    Kind m_kind;
    QTemporaryDir m_runtime;
    QString m_socket;
    QProcess m_process;
    QString m_problem;
    QString m_xDisplay;
    QString m_xAuthority;
    QString m_log;
};

} // namespace qbtest
