#pragma once

#include <QString>

namespace kelvo {

// What the process environment says about the graphical session it runs in.
struct SessionEnvironment {
    QString sessionType;      // XDG_SESSION_TYPE ("x11", "wayland", "tty", …)
    QString waylandDisplay;   // WAYLAND_DISPLAY
    QString x11Display;       // DISPLAY (on a Wayland session: XWayland)
    QString currentDesktop;   // XDG_CURRENT_DESKTOP, colon-separated names
    QString swaySocket;       // SWAYSOCK
    QString hyprlandInstance; // HYPRLAND_INSTANCE_SIGNATURE

    static SessionEnvironment fromProcess();
};

} // namespace kelvo
