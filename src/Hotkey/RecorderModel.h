#pragma once

#include "Hotkey/KeyEvent.h"
#include "Models/Trigger.h"

#include <functional>

namespace kelvo {

// The capture rules of the shortcut recorder: while listening, the next key-down (any key, with or
// without modifiers) becomes a key-combination shortcut, an fn press becomes the fn shortcut, Esc
// ends listening without a capture, and modifiers pressed alone are ignored.
//
// The recorder control feeds the key events addressed to its own window into handle() (with the
// stored key code, flag word and the characters the key types) while a local monitor is installed.
// It supplies the install/remove hooks; without hooks the monitor counts as installed at start().
class RecorderModel {
public:
    std::function<void(const Trigger&)> onCapture;
    // A key that can't be a shortcut was pressed (KeyCodeMap::unusableKeyCode); listening goes on.
    std::function<void()> onUnusableKey;
    // Reported once per change of listening().
    std::function<void(bool)> onListeningChange;
    // Installs the application-local key monitor; false when it could not be installed (listening
    // then stays on without a monitor, and the next toggle ends it).
    std::function<bool()> installMonitor;
    std::function<void()> removeMonitor;

    bool listening() const { return m_listening; }
    bool hasMonitor() const { return m_monitorInstalled; }

    void start();
    void stop();
    // stop() while listening, start() otherwise: what a click on the control does.
    void toggle();
    // True when the event is consumed.
    bool handle(const KeyEvent& event);

private:
    bool m_listening = false;
    bool m_monitorInstalled = false;
};

} // namespace kelvo
