#pragma once

#include "Models/Trigger.h"

#include <optional>

namespace kelvo {

// The keys a system-wide event source must take for the monitor, so that they never reach the
// focused application: the dictation shortcut, the cycle shortcut (absent when it is switched
// off, is the fn key, or equals the dictation shortcut) and Esc (only while a dictation is busy).
// Everything is released while the monitor is suspended.
struct KeyGrabRequest {
    std::optional<Trigger> dictation;
    std::optional<Trigger> cycle;
    bool escape = false;

    bool isEmpty() const { return !dictation && !cycle && !escape; }
    bool operator==(const KeyGrabRequest&) const = default;
};

} // namespace kelvo
