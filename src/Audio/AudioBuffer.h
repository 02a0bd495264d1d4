#pragma once

#include "Audio/AudioBufferView.h"
#include "Audio/AudioStreamFormat.h"

#include <cstddef>
#include <vector>

namespace kelvo {

// An owned copy of a captured buffer, in the device's format (interleaved 32-bit float).
struct AudioBuffer {
    AudioStreamFormat format;
    std::vector<float> interleaved;

    std::size_t frameCount() const {
        return format.channels > 0 ? interleaved.size() / static_cast<std::size_t>(format.channels) : 0;
    }

    static AudioBuffer copyOf(const AudioBufferView& view) {
        AudioBuffer copy;
        copy.format = view.format;
        if (!view.isEmpty()) {
            copy.interleaved.assign(view.interleaved,
                                    view.interleaved +
                                        view.frameCount * static_cast<std::size_t>(view.format.channels));
        }
        return copy;
    }
};

} // namespace kelvo
