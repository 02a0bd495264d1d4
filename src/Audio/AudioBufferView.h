#pragma once

#include "Audio/AudioStreamFormat.h"

#include <cstddef>

namespace kelvo {

// One captured buffer as the audio input hands it over: `frameCount` interleaved frames of
// `format.channels` floats each. The memory belongs to the input and is valid only during the call.
struct AudioBufferView {
    const float* interleaved = nullptr;
    std::size_t frameCount = 0;
    AudioStreamFormat format;

    bool isEmpty() const { return interleaved == nullptr || frameCount == 0 || !format.isValid(); }
};

} // namespace kelvo
