#pragma once
// An X server of the helper's own for the browser engine: Xvfb on the first free display
// number, reachable only with a cookie kept in the helper's working folder, and no TCP.
//
// The engine needs a display for its off-screen window, and its sandbox mounts the display
// it is given into the web process. Given the user's, a page that took over the web process
// (or the helper) could read the user's window titles, grab the screen and type into other
// programs (XTEST). On a display of its own there is nothing of the user's to see or
// reach, and the helper works the same with no display at all (a session over SSH, a
// Wayland session, CI).
//
// The server ends with the helper: on destruction, and from the kernel when the helper
// dies (the parent-death signal), so no server outlives it.
#include <QString>
#include <sys/types.h>

namespace qb {

class OwnDisplay {
public:
    OwnDisplay() = default;
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Starts the server, with its cookie in `folder` (the helper's own, removed with it),
    // and points DISPLAY and XAUTHORITY at it; WAYLAND_DISPLAY is dropped, so that the
    // toolkit and the engine's sandbox see this display alone. False with `error` when no
    // server could be started (Xvfb not installed). Its messages are dropped unless
    // `keepMessages` (a test that wants to see them).
    bool start(const QString& folder, QString& error, bool keepMessages = false);

    pid_t pid() const { return m_pid; }
    const QString& name() const { return m_name; } // ":N"

private:
    pid_t m_pid = -1;
    QString m_name;
};

} // namespace qb
