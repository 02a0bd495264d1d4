#pragma once

namespace kelvo {

// Pages of the desktop's own settings this app points the user to.
enum class SettingsPage {
    microphone,    // sound input devices and levels
    accessibility, // input control (keyboard access for assistive tools)
    keyboard,      // keyboard shortcuts of the desktop
};

} // namespace kelvo
