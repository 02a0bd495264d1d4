#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kelvo {

class WhisperDecodingBudget;

// What the window decoder knows of the window the model has encoded, beside the decoding options.
struct WhisperWindowContext {
    // 16 kHz samples of audio in the window (the rest of its 30 s is padding); the window's token limit
    // and the runaway guard follow it.
    size_t audioSamples = 30 * 16000;
    // Set when the window was encoded on a shortened audio context: encodes it again on the whole
    // 30 s context. A decode on the shortened context that runs away (WhisperWindowDecoder::runsAway)
    // calls it and decodes the window again from the start, before any temperature fallback.
    std::function<void()> encodeWholeWindow;
    // The clip's decoding time; none: unbounded.
    WhisperDecodingBudget* budget = nullptr;
    // Receives what the decoder notes on the way: a retry on the whole window (warning false), a spent
    // budget (warning true). May be empty.
    std::function<void(bool warning, const std::string& message)> log;
};

} // namespace kelvo
