#pragma once
// Which window system Quillbrook runs on. A program under native Wayland can neither put its
// windows anywhere nor learn where they stand, so the thumbnail window could not stay docked
// and no placement could be kept. Where a Wayland session also offers X11 (XWayland) and the
// user has not chosen a platform, Quillbrook runs on X11; with Wayland alone it runs natively
// and says once what does not work there.
#include <QByteArray>
#include <cstdio>

namespace qb {

struct SessionEnvironment {
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice, if any
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray display;        // DISPLAY: an X server, XWayland under Wayland
    static SessionEnvironment current();
};

// The platform to ask for ("xcb"), or an empty text to leave the toolkit's choice alone.
QByteArray platformToChoose(const SessionEnvironment& env);

// Asks for X11 where platformToChoose says so; before the application object is made.
void PreferX11UnderWayland();

// The words said on native Wayland about what does not work there.
const char* waylandLimitsNote();
// Once the application object is made: on native Wayland, writes waylandLimitsNote() to `out`.
// True when it did.
bool NoteWaylandLimits(std::FILE* out = stderr);

} // namespace qb
