#pragma once

class QWindow;

namespace kelvo {

// Window-manager facts about this app's own windows, on Qt's connection to the X server (the one
// that created them). Everything does nothing, or answers the safe default, when the app does not
// run on X11.
class X11WindowState {
public:
    // Sets or clears _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER: on the window's own
    // property while it is unmapped (Qt keeps such states when it maps the window), and through
    // the window manager while it is mapped. Returns whether the window manager was asked (the
    // window was mapped).
    static bool setSkipTaskbar(QWindow* window, bool skip);

    // Whether a compositing manager runs on the default screen (the _NET_WM_CM_S<n> selection has
    // an owner). Without one, translucent windows are drawn over black. True when unknown.
    static bool compositorRunning();
};

} // namespace kelvo
