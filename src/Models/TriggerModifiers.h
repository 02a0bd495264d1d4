#pragma once

#include <QString>
#include <QtGlobal>

namespace kelvo {

// The modifier set of a shortcut, an option set over a 64-bit raw value. Matching is exact over
// these four and blind to every other flag (lock keys, fn, keypad, left/right bits).
struct TriggerModifiers {
    static constexpr qint64 command = 1; // Super on Linux
    static constexpr qint64 option = 2;  // Alt
    static constexpr qint64 control = 4; // Ctrl
    static constexpr qint64 shift = 8;

    // Bits of the flag word that key events carry (the stored key codes and flags use one fixed
    // keyboard convention on every platform; the platform backends translate into it).
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 functionFlag = 0x800000;

    qint64 rawValue = 0;

    constexpr TriggerModifiers() = default;
    constexpr explicit TriggerModifiers(qint64 raw) : rawValue(raw) {}

    // Each member is present exactly when its flag bit is set; other bits are ignored.
    static TriggerModifiers fromFlags(quint64 flags);
    // The flag word holding exactly the members that are present.
    quint64 toFlags() const;

    bool contains(qint64 member) const { return (rawValue & member) == member; }
    bool isEmpty() const { return rawValue == 0; }

    // Display prefix in the order control, option, shift, command, e.g. "Ctrl+Alt+";
    // empty without modifiers.
    QString symbols() const;

    bool operator==(const TriggerModifiers&) const = default;
};

} // namespace kelvo
