#pragma once

#include "Audio/AudioInput.h"
#include "Audio/AudioStreamFormat.h"

#include <QString>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvo {

// An AudioInput driven by hand, for tests and for running without a sound server. Buffers pushed
// into it reach the running capture's callback on the pushing thread, so a test can play the part of
// the capture thread from a std::thread.
class FakeAudioInput : public AudioInput {
public:
    explicit FakeAudioInput(AudioStreamFormat format = {48000, 2});

    bool start(Callbacks callbacks, QString* error) override;
    void stop() override;

    // Makes the next start fail with `error`.
    void failNextStart(const QString& error);
    void setFormat(AudioStreamFormat format);
    AudioStreamFormat format() const;

    bool isCapturing() const;
    int startCount() const;
    int stopCount() const;

    // Delivers interleaved frames in the current format. Returns false when not capturing.
    bool push(const std::vector<float>& interleaved);
    // Reports a device change to the running capture and ends it, as a real input does.
    bool simulateDeviceLost(const QString& reason = QStringLiteral("The default input device changed."));

private:
    mutable std::mutex m_mutex;
    AudioStreamFormat m_format;
    std::optional<Callbacks> m_callbacks;
    std::optional<QString> m_nextStartError;
    int m_startCount = 0;
    int m_stopCount = 0;
};

} // namespace kelvo
