#pragma once

#include <QtGlobal>

#include <optional>

namespace kelvo {

// Maps X11 key codes to the stored key codes of shortcuts (the Apple keyboard's virtual key codes)
// by physical key position, and back. X11 key codes are Linux evdev codes plus 8 on every server
// using the evdev keycode set (Xorg with libinput/evdev, Xvfb, Xwayland).
class PhysicalKeyTable {
public:
    static std::optional<qint64> storedKeyCode(quint8 xKeyCode);
    static std::optional<quint8> xKeyCode(qint64 storedKeyCode);
};

} // namespace kelvo
