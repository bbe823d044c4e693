// The window system chosen at start: X11 where a Wayland session offers it and the user chose
// nothing, the user's choice otherwise.
#include "platform/window/SessionPlatform.h"
#include <gtest/gtest.h>

using namespace qb;

TEST(SessionPlatform, X11UnderWaylandUnlessTheUserChose)
{
    struct Case {
        const char* what;
        SessionEnvironment env;
        QByteArray chosen;
    } cases[] = {
        {"Wayland with XWayland", {"", "wayland-0", "wayland", ":0"}, "xcb"},
        {"a Wayland display without a session type", {"", "wayland-1", "", ":1"}, "xcb"},
        {"a Wayland session type without the display named", {"", "", "wayland", ":0"}, "xcb"},
        {"Wayland alone", {"", "wayland-0", "wayland", ""}, ""},
        {"the user asked for Wayland", {"wayland", "wayland-0", "wayland", ":0"}, ""},
        {"the user asked for X11", {"xcb", "wayland-0", "wayland", ":0"}, ""},
        {"an X11 session", {"", "", "x11", ":0"}, ""},
        {"no display at all", {"", "", "", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platformToChoose(c.env), c.chosen) << c.what;
}
