#pragma once

#include "Platform/Wayland/ChordKeyboard.h"

#include <QHash>

#include <memory>

struct zwp_virtual_keyboard_v1;

namespace kelvo {

class WaylandConnection;

// Types through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered by wlroots
// compositors such as sway, Hyprland and river). The keyboard carries its own US keymap, so the
// chords do not depend on the user's layout, and its own modifier state, so keys the user still
// holds on the physical keyboard do not combine with them.
class WlrVirtualKeyboard final : public ChordKeyboard {
public:
    // `connection` may be null or lack the protocol: problem() then says so and nothing is typed.
    explicit WlrVirtualKeyboard(WaylandConnection* connection);
    ~WlrVirtualKeyboard() override;

    bool send(const KeyChord& chord, int repeat = 1) override;
    QString problem() const override { return m_problem; }

    // The evdev key code that types `keysym` in the keyboard's keymap; 0 when it has none.
    quint32 keyCodeFor(quint32 keysym) const { return m_keyCodes.value(keysym, 0); }

private:
    bool uploadKeymap();

    WaylandConnection* m_connection;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    QHash<quint32, quint32> m_keyCodes; // keysym -> evdev code, for the keys chords use
    quint32 m_controlMask = 0;
    quint32 m_shiftMask = 0;
    QString m_problem;
};

} // namespace kelvo
