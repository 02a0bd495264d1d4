#pragma once

#include <QtGlobal>

namespace kelvo {

// Whether this app may record from the microphone. The numbers are stable and may be stored.
enum class MicrophoneStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
};

} // namespace kelvo
