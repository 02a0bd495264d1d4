/*
 * Converts between the flag word of key events and the compact modifier set, and spells the set
 * out for display.
 */
#include "Models/TriggerModifiers.h"

namespace kelvo {

// For example, 0x8A0000 holds the function, option and shift flags; the result is 2 | 8 = 10, and
// the function flag is dropped.
TriggerModifiers TriggerModifiers::fromFlags(quint64 flags) {
    qint64 raw = 0;
    if (flags & commandFlag)
        raw |= command;
    if (flags & optionFlag)
        raw |= option;
    if (flags & controlFlag)
        raw |= control;
    if (flags & shiftFlag)
        raw |= shift;
    return TriggerModifiers(raw);
}

quint64 TriggerModifiers::toFlags() const {
    quint64 flags = 0;
    if (contains(command))
        flags |= commandFlag;
    if (contains(option))
        flags |= optionFlag;
    if (contains(control))
        flags |= controlFlag;
    if (contains(shift))
        flags |= shiftFlag;
    return flags;
}

// Each name brings its own "+", so a key label can follow directly.
QString TriggerModifiers::symbols() const {
    QString out;
    if (contains(control))
        out += QStringLiteral("Ctrl+");
    if (contains(option))
        out += QStringLiteral("Alt+");
    if (contains(shift))
        out += QStringLiteral("Shift+");
    if (contains(command))
        out += QStringLiteral("Super+");
    return out;
}

} // namespace kelvo
