#pragma once

#include "Permissions/MicrophoneDevice.h"
#include "Permissions/MicrophoneStatus.h"

#include <QString>

namespace kelvo {

// Asks the sound server whether it has a microphone at all: a source that is not the monitor of
// an output. This is what "microphone access" amounts to on a Linux desktop.
class PulseSourceProbe {
public:
    struct Result {
        bool serverReachable = false;
        bool hasMicrophone = false;
        // The server's default source when it is a microphone (not a monitor of an output): its
        // description, input level and mute switch; empty otherwise.
        MicrophoneDevice defaultMicrophone;
        // Why the server could not be asked; empty when it answered.
        QString error;
    };

    // Blocks for at most about `timeoutMs` per step; call it off the main thread when the server
    // may be slow.
    static Result query(int timeoutMs = 2000);

    // The permission state this amounts to: `authorized` when there is a microphone, `denied` when
    // there is none or the server cannot be reached.
    static MicrophoneStatus microphoneStatus(int timeoutMs = 2000);
};

} // namespace kelvo
