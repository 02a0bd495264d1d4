/*
 * Averages the channels of each captured buffer and streams the result through one soxr resampler,
 * or appends it directly when the input already has the target rate. The constructor chooses
 * between these paths or leaves the converter invalid, which convert() and finish() check first.
 * Buffers must come in capture order because the resampler carries state between them, and
 * finish() comes last to drain it. Both methods append to the caller's vector and leave its
 * earlier samples alone.
 */
#include "Audio/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace kelvo {

AudioConverter::AudioConverter(AudioStreamFormat input) : m_input(input) {
    if (!m_input.isValid()) {
        return;
    }
    if (m_input.sampleRate == kTargetRate) {
        m_passThrough = true;
        return;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // One channel is enough because convert() averages before it resamples. After a failure the
    // pointer is reset to null, which isValid() reports as unusable.
    m_resampler = soxr_create(m_input.sampleRate, kTargetRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        soxr_delete(m_resampler);
        m_resampler = nullptr;
    }
}

AudioConverter::~AudioConverter() {
    soxr_delete(m_resampler);
}

bool AudioConverter::isValid() const {
    return m_passThrough || m_resampler != nullptr;
}

std::size_t AudioConverter::finish(std::vector<float>& out) {
    if (!isValid() || m_finished) {
        return 0;
    }
    // Set before the pass-through return, so that a pass-through converter also refuses later
    // buffers.
    m_finished = true;
    if (m_passThrough) {
        return 0;
    }
    const std::size_t start = out.size();
    while (true) {
        constexpr std::size_t kChunk = 1024;
        const std::size_t base = out.size();
        out.resize(base + kChunk);
        std::size_t outDone = 0;
        // A null input tells soxr that the input has ended, so it releases what it holds. The loop
        // stops when a call yields nothing.
        const soxr_error_t error =
            soxr_process(m_resampler, nullptr, 0, nullptr, out.data() + base, kChunk, &outDone);
        out.resize(base + (error == nullptr ? outDone : 0));
        if (error != nullptr || outDone == 0) {
            break;
        }
    }
    return out.size() - start;
}

std::size_t AudioConverter::convert(const AudioBufferView& buffer, std::vector<float>& out) {
    // A buffer of another format would be stepped through with the wrong channel count or
    // resampled by the wrong ratio.
    if (!isValid() || m_finished || buffer.isEmpty() || buffer.format != m_input) {
        return 0;
    }
    const std::size_t frames = buffer.frameCount;
    const auto channels = static_cast<std::size_t>(m_input.channels);

    // Average the channels into one.
    m_mono.resize(frames);
    if (channels == 1) {
        std::copy_n(buffer.interleaved, frames, m_mono.begin());
    } else {
        // Averaging keeps the sum within the input's range: 0.5 and 1.0 give 0.75, not 1.5.
        const float scale = 1.0f / static_cast<float>(channels);
        const float* frame = buffer.interleaved;
        for (std::size_t i = 0; i < frames; ++i, frame += channels) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
                sum += frame[c];
            }
            m_mono[i] = sum * scale;
        }
    }

    const std::size_t start = out.size();
    if (m_passThrough) {
        out.insert(out.end(), m_mono.begin(), m_mono.end());
        return frames;
    }

    // Room for this buffer's share of output plus what the filter may still release.
    const double ratio = static_cast<double>(kTargetRate) / m_input.sampleRate;
    // For 160 frames at 8000 Hz the ratio is 2, so the room is 320 + 1024 = 1344 samples.
    const std::size_t capacity = static_cast<std::size_t>(static_cast<double>(frames) * ratio) + 1024;
    std::size_t consumed = 0;
    while (true) {
        const std::size_t base = out.size();
        out.resize(base + capacity);
        std::size_t inDone = 0;
        std::size_t outDone = 0;
        // Once all frames are taken, this passes a length of 0 with a non-null pointer. A null
        // pointer would end the stream, as it does in finish().
        const soxr_error_t error = soxr_process(m_resampler, m_mono.data() + consumed, frames - consumed,
                                                &inDone, out.data() + base, capacity, &outDone);
        out.resize(base + outDone);
        if (error != nullptr) {
            // Also removes what earlier rounds of this loop appended, so a failed buffer leaves no
            // partial output.
            out.resize(start);
            return 0;
        }
        consumed += inDone;
        // Without progress on either side another round would change nothing, so this prevents an
        // endless loop.
        if (inDone == 0 && outDone == 0) {
            break;
        }
        // Done once all input is taken and the output buffer was not filled to the brim.
        if (consumed >= frames && outDone < capacity) {
            break;
        }
    }
    return out.size() - start;
}

} // namespace kelvo
