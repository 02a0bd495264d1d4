#pragma once

#include "Injection/RunningApplication.h"

#include <QString>

namespace kelvo {

class DesktopEntryIndex;

// What a top-level window says about the application that owns it.
struct WindowIdentity {
    QString gtkApplicationID; // _GTK_APPLICATION_ID
    QString kdeDesktopFile;   // _KDE_NET_WM_DESKTOP_FILE
    QString wmInstance;       // WM_CLASS instance name
    QString wmClass;          // WM_CLASS class name
};

// Turns a window's identity into the application id and display name used by per-app rules:
// the GTK application id, else KDE's desktop-file name, else the desktop entry whose
// StartupWMClass (or id) matches WM_CLASS, else the WM_CLASS class name. The name comes from the
// desktop entry when one is known, else the class name.
class ApplicationIdentity {
public:
    static RunningApplication resolve(const WindowIdentity& window, const DesktopEntryIndex& entries);
};

} // namespace kelvo
