#pragma once
// A real X server (Xvfb) with a real window manager (openbox) on a display of its own, for
// tests where a window's frame, placement or activation matters. Started by the test
// program before it connects; both are stopped when the session goes.
#include <string>
#include <sys/types.h>

namespace qbtest {

class XSession {
public:
    // width x height pixels at 24 bits.
    XSession(int width = 1280, int height = 1024);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    // ":N", for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    void stop(pid_t& pid);

    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_display;
    std::string m_error;
    std::string m_readyFile;
};

} // namespace qbtest
