#pragma once

#include <cstddef>
#include <functional>

namespace kelvo {

// The time a whole clip's decoding may take, in proportion to its length, so that the temperature
// fallbacks cannot multiply a window that runs away: the decoder counts the time it spends decoding
// (encoding does not count), and once the budget is spent it makes no further fallback attempts and
// keeps the best attempt it has. The first attempt of every window always runs; it is bounded by the
// window's token limit instead.
class WhisperDecodingBudget {
public:
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    // A budget of `limitSeconds` of decoding, read on `clock` (the steady clock when empty).
    explicit WhisperDecodingBudget(double limitSeconds, Clock clock = {});

    // The budget of a clip of `samples` 16 kHz samples: kBaseSeconds plus kSecondsPerSecond for each
    // second of audio. Generous for a normal decode (a window's text takes a fraction of its length to
    // decode, a few fallbacks included), small against a fallback ladder of windows that never end.
    static double limitFor(size_t samples);
    static constexpr double kBaseSeconds = 2.0;
    static constexpr double kSecondsPerSecond = 0.5;

    double limit() const { return m_limit; }
    // Decoding time so far, the running stretch included.
    double spent() const;
    bool exhausted() const { return spent() >= m_limit; }

    // Start and stop counting (the decoder does this around each window; nesting is not supported).
    void resume();
    void pause();

    // Whether the exhaustion has been reported already (it is logged once per clip).
    bool reported = false;

private:
    double now() const;

    double m_limit;
    Clock m_clock;
    double m_spent = 0.0;
    double m_since = -1.0; // start of the running stretch; negative when paused
};

} // namespace kelvo
