#pragma once

#include "Audio/AudioBuffer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kelvo {

// The buffers of one recording, copied as captured, in order, with unbounded buffering. The
// recorder produces into it from the capture thread and finishes it when the recording ends; a
// consumer on any thread takes buffers until it is finished and drained.
class AudioBufferStream {
public:
    // Appends a buffer; ignored once the stream is finished.
    void push(AudioBuffer buffer);
    // Ends the stream: no more buffers will be added.
    void finish();

    bool isFinished() const;
    // The next buffer if one is waiting, without blocking.
    std::optional<AudioBuffer> tryNext();
    // Waits for the next buffer; returns nothing once the stream is finished and drained.
    std::optional<AudioBuffer> next();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<AudioBuffer> m_buffers;
    bool m_finished = false;
};

} // namespace kelvo
