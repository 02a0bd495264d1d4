#pragma once

#include <stdexcept>

namespace kelvo {

// Thrown by AbortFlag::check() when a running inference has been asked to stop.
class InferenceAborted : public std::runtime_error {
public:
    InferenceAborted() : std::runtime_error("The transcription was stopped.") {}
};

} // namespace kelvo
