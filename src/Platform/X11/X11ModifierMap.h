#pragma once

#include "Models/TriggerModifiers.h"

#include <QList>
#include <QSet>

#include <xcb/xcb.h>

namespace kelvo {

// Which X modifier bits mean Alt, Super, Num Lock and Scroll Lock on the current keymap, read from
// the server's modifier mapping. Translates between X event state and the stored flag word, and
// lists the lock-key combinations a passive grab must cover.
class X11ModifierMap {
public:
    // Shift, Lock and Control are fixed; Alt is assumed on Mod1, Super on Mod4 until read.
    X11ModifierMap() = default;

    // Reads the modifier mapping and keysyms from the server.
    static X11ModifierMap read(xcb_connection_t* connection);

    // The stored flag word of an event state: Shift, Ctrl, Alt, Super, plus the caps-lock bit
    // (0x10000), which shortcut matching ignores.
    quint64 flagsForState(uint16_t state) const;

    // The X modifier mask that holds exactly these shortcut modifiers.
    uint16_t maskFor(TriggerModifiers modifiers) const;

    // Every combination of the lock bits (Caps, Num, Scroll), the empty one first; a grab is made
    // once for each so it fires whatever locks are on.
    QList<uint16_t> lockVariants() const;

    // Key codes that act as Shift, Ctrl, Alt or Super (not the lock keys).
    const QSet<xcb_keycode_t>& modifierKeyCodes() const { return m_modifierKeys; }

    uint16_t altMask() const { return m_alt; }
    uint16_t superMask() const { return m_super; }
    uint16_t numLockMask() const { return m_numLock; }
    uint16_t scrollLockMask() const { return m_scrollLock; }

    static constexpr quint64 capsLockFlag = 0x10000;

private:
    uint16_t m_alt = XCB_MOD_MASK_1;
    uint16_t m_super = XCB_MOD_MASK_4;
    uint16_t m_numLock = 0;
    uint16_t m_scrollLock = 0;
    QSet<xcb_keycode_t> m_modifierKeys;
};

} // namespace kelvo
