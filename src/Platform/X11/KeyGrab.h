#pragma once

#include "Models/TriggerModifiers.h"

#include <QtGlobal>

namespace kelvo {

// One key combination to take system-wide: a stored key code with an exact modifier set, or with
// any modifiers at all (`anyModifiers`, used for Esc while a dictation runs).
struct KeyGrab {
    qint64 keyCode = 0;
    TriggerModifiers modifiers;
    bool anyModifiers = false;

    bool operator==(const KeyGrab&) const = default;
};

} // namespace kelvo
