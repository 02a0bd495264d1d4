#pragma once

#include "Platform/SessionEnvironment.h"

#include <QString>

namespace kelvo {

// The kind of graphical session, decided from its environment: which display server the backends
// talk to and, on Wayland, which family of desktop (each offers different means for shortcuts,
// typing and the focused window).
struct SessionKind {
    enum class Server {
        x11,     // an X11 session
        wayland, // a Wayland session, usually with XWayland beside it
        none,    // no display server is known; `problem` says why
    };
    enum class Desktop {
        gnome,   // GNOME Shell (Mutter)
        kde,     // KDE Plasma (KWin)
        wlroots, // sway, Hyprland, river, Wayfire and other wlroots compositors
        other,
    };

    Server server = Server::none;
    Desktop desktop = Desktop::other;
    // The desktop's own name for messages ("GNOME", "KDE Plasma", "sway", …); empty when unknown.
    QString desktopName;
    // A Wayland session with an X11 display beside it (XWayland).
    bool xwayland = false;
    // Why no display server is known (Server::none only), as a sentence for the user.
    QString problem;

    // Wayland when XDG_SESSION_TYPE says "wayland" or WAYLAND_DISPLAY is set, even with DISPLAY
    // also set; otherwise X11 when DISPLAY is set; otherwise none.
    static SessionKind detect(const SessionEnvironment& env);

    bool operator==(const SessionKind&) const = default;
};

} // namespace kelvo
