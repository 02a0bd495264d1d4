#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kelvo {

// Kinds of key event the shortcut logic understands. The numbers are those of the stored key
// convention (key-down 10, modifier change 12), so a backend's events and the stored shortcuts
// speak the same language on every platform.
enum class KeyEventType : quint32 {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    // The system switched the event source off (time-out or user input); the monitor re-enables it.
    sourceDisabledByTimeout = 0xFFFFFFFE,
    sourceDisabledByUserInput = 0xFFFFFFFF,
};

// One key event as a backend delivers it: the stored key code of the physical key, the modifier
// flag word (TriggerModifiers::*Flag bits, plus TriggerModifiers::functionFlag while fn is held)
// and, for the shortcut recorder, the text the key types without modifiers.
struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    qint64 keyCode = 0;
    quint64 flags = 0;
    std::optional<QString> characters;

    bool operator==(const KeyEvent&) const = default;
};

} // namespace kelvo
