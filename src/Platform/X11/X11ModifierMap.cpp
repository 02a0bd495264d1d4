/*
 * Translates between the modifier bits of the X server and the stored modifier flags. Shift, Lock
 * and Control have fixed bits, but Alt, Super, Num Lock and Scroll Lock sit wherever the keymap
 * puts them, so read() finds them through the keysyms of the modifier keys. maskFor() and
 * lockVariants() supply the masks for grabs, and flagsForState() goes the other way for events.
 * The result is a snapshot, to be read again after a keymap change.
 */
#include "Platform/X11/X11ModifierMap.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace kelvo {

X11ModifierMap X11ModifierMap::read(xcb_connection_t* connection) {
    X11ModifierMap map;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return map;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    uint16_t alt = 0, meta = 0, super = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto mask = static_cast<uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The reply is a flat table of eight rows, one per modifier bit. With four keys per
            // modifier, Control (row 2) occupies entries 8 to 11; a zero marks an unused slot.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            if (modifier != 1) // Lock (Caps Lock) never counts as a held modifier
                map.m_modifierKeys.insert(code);
            for (int column = 0; column < 4; ++column) {
                // Checking four columns also finds a keysym on a shifted level, such as Meta on an
                // Alt key. Rows below 3 are Shift, Lock and Control, whose fixed bits must not be
                // taken for Alt, Meta or Super.
                switch (xcb_key_symbols_get_keysym(symbols, code, column)) {
                case XK_Alt_L:
                case XK_Alt_R:
                    alt |= modifier >= 3 ? mask : 0;
                    break;
                case XK_Meta_L:
                case XK_Meta_R:
                    meta |= modifier >= 3 ? mask : 0;
                    break;
                case XK_Super_L:
                case XK_Super_R:
                    super |= modifier >= 3 ? mask : 0;
                    break;
                case XK_Num_Lock:
                    map.m_numLock |= mask;
                    // The key was inserted above as a modifier key; it is taken out again because
                    // a lock key does not count as held.
                    map.m_modifierKeys.remove(code);
                    break;
                case XK_Scroll_Lock:
                    map.m_scrollLock |= mask;
                    map.m_modifierKeys.remove(code);
                    break;
                default:
                    break;
                }
            }
        }
    }
    // Meta serves as the option modifier only when no Alt key is mapped. With Alt on 0x8 and Meta
    // on 0x40, m_alt becomes 0x8.
    if (alt || meta)
        map.m_alt = alt ? alt : meta;
    if (super)
        map.m_super = super;
    xcb_key_symbols_free(symbols);
    std::free(reply);
    return map;
}

// Num Lock and Scroll Lock have no flag of their own, while Caps Lock is reported separately. With
// Num Lock on 0x10, state 0x14 gives just the control flag.
quint64 X11ModifierMap::flagsForState(uint16_t state) const {
    quint64 flags = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= TriggerModifiers::shiftFlag;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= TriggerModifiers::controlFlag;
    if (state & m_alt)
        flags |= TriggerModifiers::optionFlag;
    if (state & m_super)
        flags |= TriggerModifiers::commandFlag;
    if (state & XCB_MOD_MASK_LOCK)
        flags |= capsLockFlag;
    return flags;
}

uint16_t X11ModifierMap::maskFor(TriggerModifiers modifiers) const {
    uint16_t mask = 0;
    if (modifiers.contains(TriggerModifiers::shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.contains(TriggerModifiers::control))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.contains(TriggerModifiers::option))
        mask |= m_alt;
    if (modifiers.contains(TriggerModifiers::command))
        mask |= m_super;
    return mask;
}

QList<uint16_t> X11ModifierMap::lockVariants() const {
    QList<uint16_t> locks{XCB_MOD_MASK_LOCK};
    if (m_numLock)
        locks.append(m_numLock);
    // Both locks on one bit would only produce duplicate variants.
    if (m_scrollLock && m_scrollLock != m_numLock)
        locks.append(m_scrollLock);
    QList<uint16_t> variants;
    // Each number from 0 up selects one subset of the locks, starting with none of them on. Two
    // locks give four masks, three give eight.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t mask = 0;
        for (int bit = 0; bit < locks.size(); ++bit) {
            if (subset & (1u << bit))
                mask |= locks[bit];
        }
        variants.append(mask);
    }
    return variants;
}

} // namespace kelvo
