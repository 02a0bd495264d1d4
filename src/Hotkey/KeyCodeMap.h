#pragma once

#include <QtGlobal>

#include <optional>

namespace kelvo {

// Physical key positions: the stored key codes of shortcuts against Linux input (evdev) key codes.
// X11 key codes are evdev codes plus 8 on every evdev-based server (also what
// QKeyEvent::nativeScanCode() reports there). Keys without a counterpart map to nothing.
class KeyCodeMap {
public:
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
};

} // namespace kelvo
