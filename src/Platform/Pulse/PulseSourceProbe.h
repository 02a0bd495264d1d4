#pragma once

#include <QString>

namespace kelvo {

// Asks the sound server whether it has a microphone at all: a source that is not the monitor of
// an output. This is what "microphone access" amounts to on a Linux desktop.
class PulseSourceProbe {
public:
    struct Result {
        bool serverReachable = false;
        bool hasMicrophone = false;
        // Why the server could not be asked; empty when it answered.
        QString error;
    };

    // Blocks for at most about `timeoutMs` per step; call it off the main thread when the server
    // may be slow.
    static Result query(int timeoutMs = 2000);
};

} // namespace kelvo
