#pragma once

namespace kelvo {

// The dictation phase as the pop-up and the tray panel show it (the controller's phase without
// its payload; an error's message travels beside it).
enum class HUDPhase { idle, recording, transcribing, cleaning, error };

} // namespace kelvo
