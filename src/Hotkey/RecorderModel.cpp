/*
 * Turns the next usable key press into a shortcut and then ends listening. Listening and the
 * installed monitor are separate states: a failed install leaves listening on, so stop() undoes
 * each on its own and may be called repeatedly.
 */
#include "Hotkey/RecorderModel.h"

#include "Hotkey/KeyCodeMap.h"

namespace kelvo {

void RecorderModel::start() {
    if (m_monitorInstalled)
        return;
    m_listening = true;
    if (onListeningChange)
        onListeningChange(true);
    m_monitorInstalled = installMonitor ? installMonitor() : true;
}

void RecorderModel::stop() {
    if (m_monitorInstalled) {
        if (removeMonitor)
            removeMonitor();
        m_monitorInstalled = false;
    }
    if (m_listening) {
        m_listening = false;
        if (onListeningChange)
            onListeningChange(false);
    }
}

void RecorderModel::toggle() {
    if (m_listening)
        stop();
    else
        start();
}

bool RecorderModel::handle(const KeyEvent& event) {
    if (event.type == KeyEventType::keyDown) {
        // Checked before the capture, so Esc can't be recorded, with or without modifiers.
        if (event.keyCode == Trigger::escapeKeyCode) {
            stop();
            return true;
        }
        if (event.keyCode == KeyCodeMap::unusableKeyCode) {
            if (onUnusableKey)
                onUnusableKey();
            return true;
        }
        const Trigger captured = Trigger::keyCombo(event.keyCode, TriggerModifiers::fromFlags(event.flags),
                                                   Trigger::label(event.keyCode, event.characters));
        // The capture is reported before stop(), so listening() is still true inside onCapture.
        if (onCapture)
            onCapture(captured);
        stop();
        return true;
    }
    // The flag is set on the press only; the release of fn lacks it and is not consumed.
    if (event.type == KeyEventType::flagsChanged && event.keyCode == Trigger::functionKeyCode &&
        (event.flags & TriggerModifiers::functionFlag)) {
        if (onCapture)
            onCapture(Trigger::fnKey());
        stop();
        return true;
    }
    return false;
}

} // namespace kelvo
