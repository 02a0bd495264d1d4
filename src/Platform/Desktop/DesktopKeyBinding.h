#pragma once

#include "Models/TriggerModifiers.h"

#include <QString>

namespace kelvo {

// One shortcut the desktop itself uses, as its settings name it: the modifiers and the key by its
// X keysym name ("space", "F3", "Print", "a"), with the action it runs.
struct DesktopKeyBinding {
    QString action; // e.g. "activate-window-menu" or "kwin: Window Operations Menu"
    TriggerModifiers modifiers;
    QString keyName;

    bool operator==(const DesktopKeyBinding&) const = default;
};

} // namespace kelvo
