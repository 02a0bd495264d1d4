#pragma once

#include <QtGlobal>

namespace kelvo {

// A keystroke to synthesise: one key (an X keysym) with an exact set of modifiers.
struct KeyChord {
    quint32 keysym = 0;
    bool control = false;
    bool shift = false;

    bool operator==(const KeyChord&) const = default;
};

} // namespace kelvo
