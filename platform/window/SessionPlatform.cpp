/*
 * Reads the session's environment to decide whether to ask the toolkit for X11, which must happen
 * before the application object exists. Afterwards, on native Wayland, it writes a note on what
 * window placement cannot do there.
 */
#include "platform/window/SessionPlatform.h"
#include "platform/window/Form.h"

namespace qb {

SessionEnvironment SessionEnvironment::current()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY")};
}

QByteArray platformToChoose(const SessionEnvironment& env)
{
    if (!env.qpaPlatform.isEmpty())
        return {}; // the user's choice stands, native Wayland too
    const bool wayland = !env.waylandDisplay.isEmpty() || env.sessionType == "wayland";
    // Example: with WAYLAND_DISPLAY and DISPLAY both set the answer is "xcb". With WAYLAND_DISPLAY
    // alone it is empty, and native Wayland stays.
    if (wayland && !env.display.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

void PreferX11UnderWayland()
{
    const QByteArray platform = platformToChoose(SessionEnvironment::current());
    // An empty answer leaves the variable as it was, unset or the user's own.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

const char* waylandLimitsNote()
{
    return "quillbrook: running on native Wayland, where a program can neither place its windows nor learn "
           "where they stand: the thumbnail window is not kept beside the main window (move it yourself), "
           "and window places are not remembered. Where the session offers X11 (XWayland, DISPLAY set), "
           "start Quillbrook without QT_QPA_PLATFORM to have both.\n";
}

bool NoteWaylandLimits(std::FILE* out)
{
    // A null stream also gives false, so the caller knows nothing was written.
    if (Screen::positionsKnown() || !out)
        return false;
    std::fputs(waylandLimitsNote(), out);
    return true;
}

} // namespace qb
