#pragma once
// Quillbrook itself, started as a user starts it on a display the test names, and its two
// windows as the X server has them: frames included, in the server's own (device) pixels,
// which is what a user sees at any scale.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace qbtest {

// A connection of its own to an X server (XWayland needs its authority file).
class XServer {
public:
    XServer(const QString& display, const QString& xauthority = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return m_connection != nullptr; }

    // The window's frame (the root's child that holds it), or the window itself unframed.
    std::optional<QRect> frameOf(std::uint32_t window) const;
    // The window's client area, screen coordinates.
    std::optional<QRect> clientOf(std::uint32_t window) const;
    // Pixels of the screen.
    QImage grab(const QRect& rect) const;
    // Sets (or, with an empty text, removes) the resources the toolkit reads at start (Xft.dpi).
    void setResources(const QByteArray& text);

private:
    ::xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

struct Frames {
    QRect main, scroll;
    bool operator==(const Frames&) const = default;
};

class ProgramOnDisplay {
public:
    // Starts build/app/quillbrook with `env` (DISPLAY, XAUTHORITY, XDG_CONFIG_HOME, ...).
    explicit ProgramOnDisplay(const QProcessEnvironment& env);
    ~ProgramOnDisplay();

    // Waits until both windows show on the X server and their frames have stood still for
    // a moment; false when they did not within `ms`.
    bool settled(const XServer& x, int ms = 30000);
    std::uint32_t mainWindow() const { return m_main; }
    std::uint32_t scrollWindow() const { return m_scroll; }
    Frames frames(const XServer& x) const;

    // Ends it as a logout does (both placements stored); true when it ended with 0.
    bool stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString errorOutput();
    qint64 pid() const { return m_process.processId(); }

    // xdotool with the program's display, its output.
    QString xdotool(const QStringList& args) const;

private:
    QString find(const QString& title) const;
    QProcess m_process;
    QProcessEnvironment m_env;
    QByteArray m_stderr;
    std::uint32_t m_main = 0, m_scroll = 0;
};

// Reads Quillbrook.ini in `configHome`/quillbrook: section/key's text, empty when absent.
QString storedValue(const QString& configHome, const QString& key);

} // namespace qbtest
