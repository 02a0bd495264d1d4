#pragma once

#include "Platform/X11/FocusedAccessible.h"

#include <memory>

namespace kelvo {

// Follows the keyboard focus on the accessibility bus (focus, window activation and deactivation
// events) into a FocusedAccessible, for desktops that do not tell apps which window is in front
// (GNOME on Wayland): a terminal (the terminal role) gets its terminal chord. Does nothing where
// no accessibility bus can be reached. Main thread only; libatspi delivers its events through
// the GLib main loop that Qt's event loop runs.
class AtspiFocusTracker {
public:
    AtspiFocusTracker();
    ~AtspiFocusTracker();
    AtspiFocusTracker(const AtspiFocusTracker&) = delete;
    AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

    bool isAvailable() const;
    std::optional<ClipboardChords::Family> family() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kelvo
