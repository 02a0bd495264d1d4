#pragma once

namespace kelvo {

// Whether the app shows in the taskbar and Alt+Tab, and which window icon (light or dark) it uses.
// Implemented by the user interface.
class DockPolicy {
public:
    virtual ~DockPolicy() = default;

    // Shows or hides the taskbar entry; showing it also applies the icon and brings the main window
    // to the front.
    virtual void applyDockPolicy(bool showDockIcon) = 0;

    // Sets the light or dark window icon to match the desktop's colour scheme; does nothing while
    // the app has no taskbar entry.
    virtual void applyDockIcon() = 0;
};

} // namespace kelvo
