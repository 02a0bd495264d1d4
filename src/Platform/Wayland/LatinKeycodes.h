#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <optional>

struct xkb_keymap;

namespace kelvo {

// Where a keyboard layout puts the keys of the clipboard chords, as evdev key codes. Chords are
// sent as physical keys because a desktop looks keysyms up in the active layout group only: with
// Russian active, Ctrl+V sent as keysyms loses its V. The keys come from the layout's Latin group
// (the first group that types Latin letters: "us" in "us,ru", "us" in "ru,us", Dvorak's own), which
// is where applications look for their shortcuts whichever group is active.
class LatinKeycodes {
public:
    // The codes of a plain US layout.
    LatinKeycodes();
    // The codes of `keymap`'s Latin group; the US codes for keys it lacks.
    explicit LatinKeycodes(xkb_keymap* keymap);
    // The codes of the layouts named like the desktop's input sources ("us,ru", "us(dvorak)").
    static std::optional<LatinKeycodes> fromLayouts(const QString& layouts);

    // The evdev code of the key that types `keysym` in the Latin group (its lower-case letter for a
    // letter); nothing when the layout has no such key.
    std::optional<int> evdevCode(quint32 keysym) const;
    // Which group was taken as the Latin one (0-based).
    int latinGroup() const { return m_group; }

private:
    void read(xkb_keymap* keymap);

    QHash<quint32, int> m_codes;
    int m_group = 0;
};

} // namespace kelvo
