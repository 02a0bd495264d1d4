#pragma once

#include <Qt>
#include <QtGlobal>

#include <optional>

namespace kelvo {

// Physical key positions: the stored key codes of shortcuts against Linux input (evdev) key codes.
// X11 key codes are evdev codes plus 8 on every evdev-based server (also what
// QKeyEvent::nativeScanCode() reports there). Keys with a counterpart in the stored convention use
// its code (the Menu key is the contextual-menu key, 110); keys it has no code for (Print, Pause,
// media keys…) are stored as firstExtraKeyCode plus their evdev code, above every code of that
// convention. Lock keys (Num Lock, Scroll Lock) map to nothing: they cannot be shortcuts.
class KeyCodeMap {
public:
    static constexpr qint64 firstExtraKeyCode = 256;
    // What a key source reports for a key that can't be a shortcut, so the recorder can say so.
    static constexpr qint64 unusableKeyCode = -1;

    static std::optional<qint64> fromEvdev(int evdevCode);
    static std::optional<int> toEvdev(qint64 keyCode);
    static std::optional<qint64> fromX11(int x11KeyCode) { return fromEvdev(x11KeyCode - 8); }
    static std::optional<int> toX11(qint64 keyCode) {
        const auto evdev = toEvdev(keyCode);
        return evdev ? std::optional<int>(*evdev + 8) : std::nullopt;
    }
    // Shift, Control, Alt/Option, Super/Command (either side) and Caps Lock: their presses and
    // releases are modifier changes, not key-downs.
    static bool isModifierKey(qint64 keyCode);
    // The flag word (TriggerModifiers::*Flag bits) of Qt's modifier state: Ctrl, Alt, Shift, Meta
    // (Super); the keypad and group-switch bits are dropped.
    static quint64 flagsFromQt(Qt::KeyboardModifiers modifiers);
};

} // namespace kelvo
