#pragma once

#include "Audio/AudioOutput.h"

#include <mutex>
#include <vector>

namespace kelvo {

// An AudioOutput that keeps what it is asked to play, for tests and for running without a sound
// server.
class FakeAudioOutput : public AudioOutput {
public:
    struct Clip {
        std::vector<float> samples;
        int sampleRate = 0;
    };

    void play(std::vector<float> samples, int sampleRate) override;
    bool available() const override;

    void setAvailable(bool available);
    std::vector<Clip> played() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Clip> m_played;
    bool m_available = true;
};

} // namespace kelvo
