#pragma once

#include "AI/CancellationToken.h"

#include <chrono>

namespace kelvo {

// Per-request settings of HttpTransport.
struct HttpOptions {
    // Transfer time-out: the request fails when no data moves for this long.
    std::chrono::milliseconds timeout{30000};
    // Cancelling it aborts the request; the call then ends with LLMError::cancelled().
    CancellationToken::Ptr cancel;
    // With the airgap switch on, the local machine's own addresses ("localhost", "127.0.0.1",
    // "::1") stay reachable when this is true; when false every host is refused.
    bool loopbackPassesAirgap = true;

    // The time-outs the system uses.
    static constexpr std::chrono::milliseconds chatTimeout{30000};
    static constexpr std::chrono::milliseconds transcriptionTimeout{60000};
    static constexpr std::chrono::milliseconds usageTimeout{12000};
};

} // namespace kelvo
