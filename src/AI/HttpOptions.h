#pragma once

#include "AI/CancellationToken.h"

#include <QtGlobal>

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
    // The largest answer body read. The body is read as it arrives and the request is aborted as
    // soon as it grows past this (or its Content-Length says it will), so an endless answer from a
    // custom endpoint cannot take the memory.
    qint64 maxAnswerBytes = chatAnswerLimit;
    // When true, every hop (the first request and each redirect) must be https or plain http to
    // this computer or a private address (NetworkAddress::allowsPlainHttp); anything else fails
    // before it is sent. Used for the user's own speech server, which may run on the local network.
    bool plainHttpOnlyToLocal = false;

    // The time-outs the system uses.
    static constexpr std::chrono::milliseconds chatTimeout{30000};
    static constexpr std::chrono::milliseconds transcriptionTimeout{60000};
    static constexpr std::chrono::milliseconds usageTimeout{12000};

    // Answer limits per kind: chat completions and transcripts are text of a few pages at most;
    // the usage answer is a handful of numbers.
    static constexpr qint64 chatAnswerLimit = 4 * 1024 * 1024;
    static constexpr qint64 transcriptionAnswerLimit = 4 * 1024 * 1024;
    static constexpr qint64 usageAnswerLimit = 1024 * 1024;
};

} // namespace kelvo
