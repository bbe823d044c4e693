/*
 * Opens an xcb connection to an X server to read window geometry and screen pixels, and runs the
 * Quillbrook binary as a child process whose two windows are found and watched there.
 * ProgramOnDisplay finds its windows by title through xdotool, limited to its own pid, and
 * measures them through an XServer's frameOf. Call settled() first: it fills m_main and m_scroll,
 * and until then mainWindow() is 0 and frames() measures nothing. Standard error builds up in
 * m_stderr from both errorOutput() and stop(), because no event loop drains the pipe.
 */
#include "tests/desktop/ProgramOnDisplay.h"
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace qbtest {

XServer::XServer(const QString& display, const QString& xauthority)
{
    // libxcb reads the authority file from the environment.
    const QByteArray oldAuth = qgetenv("XAUTHORITY");
    // XAUTHORITY is set only around xcb_connect and restored afterwards (or unset if it was
    // absent), so the test process's own environment is left as it was.
    if (!xauthority.isEmpty())
        qputenv("XAUTHORITY", xauthority.toLocal8Bit());
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), &screen);
    if (!xauthority.isEmpty()) {
        if (oldAuth.isEmpty())
            qunsetenv("XAUTHORITY");
        else
            qputenv("XAUTHORITY", oldAuth);
    }
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen number xcb_connect reported; its root is the reference for coordinate
    // translation and the parent walk in frameOf.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    m_connection = c;
    m_root = it.data->root;
}

XServer::~XServer()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<QRect> XServer::clientOf(std::uint32_t window) const
{
    if (!m_connection)
        return std::nullopt;
    // The geometry reply gives the size and the translation to the root gives the screen position;
    // if either reply fails the result is nullopt, and free on a null reply does nothing.
    auto* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    auto* t = xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                                              nullptr);
    std::optional<QRect> r;
    if (g && t)
        r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

std::optional<QRect> XServer::frameOf(std::uint32_t window) const
{
    if (!m_connection)
        return std::nullopt;
    // The frame the user sees, as the window manager tells it; the frame window may be larger
    // (mutter's holds invisible borders to grab).
    const char name[] = "_NET_FRAME_EXTENTS";
    // only_if_exists is 1, so the atom is not created; it is NONE when nothing has interned it.
    auto* atom = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 1, std::strlen(name), name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        auto* prop = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        const auto client = clientOf(window);
        // Sixteen bytes are four CARDINALs in the order left, right, top, bottom, while QMargins
        // takes left, top, right, bottom. For example, client 100,100 640x480 with extents
        // 0,0,37,0 gives 100,63 640x517.
        if (prop && client && xcb_get_property_value_length(prop) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(prop));
            const QRect r = client->marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
            std::free(prop);
            std::free(atom);
            return r;
        }
        std::free(prop);
    }
    std::free(atom);
    xcb_window_t w = window;
    // Fallback: climbs parents until the window whose parent is the root, so its x and y are
    // screen coordinates, and counts its border on both sides; sixteen levels bound the walk.
    for (int depth = 0; depth < 16; ++depth) {
        auto* t = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, w), nullptr);
        if (!t)
            return std::nullopt;
        const xcb_window_t parent = t->parent;
        std::free(t);
        if (parent == m_root || parent == XCB_WINDOW_NONE) {
            auto* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, w), nullptr);
            if (!g)
                return std::nullopt;
            const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
            std::free(g);
            return r;
        }
        w = parent;
    }
    return std::nullopt;
}

QImage XServer::grab(const QRect& rect) const
{
    if (!m_connection || rect.isEmpty())
        return {};
    auto* img = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                      std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
        nullptr);
    if (!img)
        return {};
    QImage out;
    const int bytes = xcb_get_image_data_length(img);
    // Assumes 32 bits a pixel; a shorter reply yields a null image. copy() detaches the pixels
    // before the reply is freed.
    if (bytes >= rect.width() * rect.height() * 4) // 24-bit depth, 32 bits a pixel
        out = QImage(xcb_get_image_data(img), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32).copy();
    std::free(img);
    return out;
}

void XServer::setResources(const QByteArray& text)
{
    if (!m_connection)
        return;
    const char name[] = "RESOURCE_MANAGER";
    // only_if_exists is 0 here, so the atom is created if the server lacks it.
    auto* atom = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    if (!atom)
        return;
    if (text.isEmpty())
        xcb_delete_property(m_connection, m_root, atom->atom);
    else
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom->atom, XCB_ATOM_STRING, 8,
                            std::uint32_t(text.size()), text.constData());
    std::free(atom);
    // A round trip: set before the next program connects.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

ProgramOnDisplay::ProgramOnDisplay(const QProcessEnvironment& env) : m_env(env)
{
    m_process.setProcessEnvironment(env);
    // Standard output is discarded; standard error is the read channel that errorOutput and stop
    // collect.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setReadChannel(QProcess::StandardError);
    m_process.start(qEnvironmentVariable("QB_BINARY_DIR") + QStringLiteral("/app/quillbrook"), {});
    m_process.waitForStarted();
}

ProgramOnDisplay::~ProgramOnDisplay()
{
    // A program still running is killed outright, not stopped with SIGTERM, so it stores no
    // placement.
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ProgramOnDisplay::xdotool(const QStringList& args) const
{
    QProcess p;
    // The system environment plus the program's DISPLAY and XAUTHORITY, so xdotool talks to the
    // same server as the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
        if (m_env.contains(QLatin1String(name)))
            env.insert(QLatin1String(name), m_env.value(QLatin1String(name)));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString ProgramOnDisplay::find(const QString& title) const
{
    // Only the first matching window is kept; no match gives an empty string, which settled turns
    // into 0.
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(m_process.processId()), QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0);
}

Frames ProgramOnDisplay::frames(const XServer& x) const
{
    return {x.frameOf(m_main).value_or(QRect()), x.frameOf(m_scroll).value_or(QRect())};
}

bool ProgramOnDisplay::settled(const XServer& x, int ms)
{
    QElapsedTimer t;
    t.start();
    // A search fails when a window goes while it looks (the splash closes after two seconds).
    while ((!m_main || !m_scroll) && t.elapsed() < ms && running()) {
        // Both ids are looked up again on each pass; 0 means not found yet.
        m_main = find(QStringLiteral("^Quillbrook v\\.")).toUInt();
        m_scroll = find(QStringLiteral("^Click to set as stationery$")).toUInt();
        if (!m_main || !m_scroll)
            QThread::msleep(100);
    }
    if (!m_main || !m_scroll)
        return false;
    Frames last = frames(x);
    QElapsedTimer still;
    still.start();
    // Shares timer t with the search, so `ms` bounds both phases. For example, with ms 30000,
    // windows found at 4 s and still from 5 s, it returns true near 6.2 s.
    while (t.elapsed() < ms) {
        QThread::msleep(100);
        const Frames now = frames(x);
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= 1200 && now.main.isValid() && now.scroll.isValid()) {
            return true;
        }
    }
    return false;
}

bool ProgramOnDisplay::stop()
{
    if (!running())
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // A program that takes over 15 s to end counts as failed and is left running for the
    // destructor.
    if (!m_process.waitForFinished(15000))
        return false;
    m_stderr += m_process.readAllStandardError();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString ProgramOnDisplay::errorOutput()
{
    // No event loop runs here: the pipe is read by waiting on it.
    if (running())
        m_process.waitForReadyRead(10);
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}

QString storedValue(const QString& configHome, const QString& key)
{
    QSettings ini(configHome + QStringLiteral("/quillbrook/Quillbrook.ini"), QSettings::IniFormat);
    return ini.value(key).toString();
}

} // namespace qbtest
