#pragma once

namespace kelvo {

// The abilities that depend on what the desktop lets this app do, each reported on its own.
enum class Capability {
    shortcut,   // the global dictation shortcut reaches the app whichever window has the focus
    typing,     // synthetic keystrokes (paste chord, Return, Backspace) reach the focused app
    focusedApp, // the app can tell which application has the focus (per-app modes and tone)
};

} // namespace kelvo
