#pragma once

#include <QString>

namespace kelvo {

// What the desktop tells about the focused window, as far as telling terminals apart goes: the
// names it goes by and the program that runs it. Any field may be empty.
struct WindowClues {
    QString applicationID; // Wayland app id, _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE
    QString wmInstance;    // WM_CLASS instance name
    QString wmClass;       // WM_CLASS class name
    QString desktopEntry;  // the desktop entry the window maps to ("debian-xterm", "org.kde.konsole")
    QString executable;    // file name of the program behind the window ("foot", "wezterm-gui")
};

} // namespace kelvo
