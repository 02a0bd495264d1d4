#pragma once

namespace kelvo {

// The dictation phase as the pop-up and the tray panel show it (the controller's phase without
// its payload; an error's message travels beside it).
enum class HUDPhase { idle, recording, transcribing, cleaning, error };

// Recording, transcribing or cleaning: a dictation is under way and can be cancelled.
inline bool isBusy(HUDPhase phase) {
    return phase == HUDPhase::recording || phase == HUDPhase::transcribing || phase == HUDPhase::cleaning;
}

} // namespace kelvo
