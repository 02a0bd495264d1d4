/*
 * Accumulates decoding time from resume() and pause() pairs, with finished stretches summed in
 * m_spent and the open one measured from m_since.
 */
#include "Inference/WhisperDecodingBudget.h"

#include <chrono>

namespace kelvo {

WhisperDecodingBudget::WhisperDecodingBudget(double limitSeconds, Clock clock)
    : m_limit(limitSeconds), m_clock(std::move(clock)) {}

double WhisperDecodingBudget::limitFor(size_t samples) {
    // A 30 s clip, 480000 samples, gets 2 + 0.5 · 30 = 17 s.
    return kBaseSeconds + kSecondsPerSecond * static_cast<double>(samples) / 16000.0;
}

double WhisperDecodingBudget::now() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double WhisperDecodingBudget::spent() const {
    return m_spent + (m_since >= 0.0 ? now() - m_since : 0.0);
}

void WhisperDecodingBudget::resume() {
    // A repeated resume() keeps the earlier start, so time already running is not lost.
    if (m_since < 0.0)
        m_since = now();
}

void WhisperDecodingBudget::pause() {
    if (m_since >= 0.0) {
        m_spent += now() - m_since;
        m_since = -1.0;
    }
}

} // namespace kelvo
