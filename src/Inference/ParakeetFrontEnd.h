#pragma once

#include "Inference/Tensor.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace kelvo {

// Log-mel features of 16 kHz audio as the Parakeet encoder expects them: pre-emphasis 0.97, STFT
// (centred with zero padding, hop 160, the model's window zero-padded to n_fft), power spectrum,
// the model's mel filterbank, log(mel + 2^-24), then per-mel normalisation (mean, unbiased standard
// deviation + 1e-5) over the valid frames.
//
// The two halves are also available apart, for audio that arrives in pieces: logMel() computes any
// run of frames from the samples around them (every frame with the same arithmetic, so a frame does
// not depend on how the audio was cut), and Statistics + normalize() scale frames by the mean and
// deviation of whichever frames the caller accumulated.
class ParakeetFrontEnd {
public:
    // Running per-mel sums of log-mel frames, for the normalisation.
    struct Statistics {
        std::vector<double> sum, sumSquares;
        int64_t frames = 0;

        explicit Statistics(int64_t mels = 0)
            : sum(static_cast<size_t>(mels), 0.0), sumSquares(static_cast<size_t>(mels), 0.0) {}
        void add(const float* rows, int64_t count);
    };

    // filterbank {mels, fftSize/2 + 1}; window ≤ fftSize values (centred in the FFT frame).
    ParakeetFrontEnd(Tensor filterbank, std::vector<float> window, int fftSize);

    // Frames the STFT produces for n samples (n / 160 + 1) and how many of them are valid (n / 160;
    // the last one only covers padding and is not fed to the encoder).
    static int64_t stftFrames(int64_t samples) { return samples / 160 + 1; }
    static int64_t validFrames(int64_t samples) { return samples / 160; }

    // Features [validFrames × mels], time-major: log-mel normalised over all of them.
    Tensor compute(const float* samples, int64_t count) const;

    int64_t mels() const { return m_filterbank.dim(0); }
    // Samples on either side of a frame's centre that the frame reads (n_fft / 2), plus the one
    // before them that pre-emphasis needs.
    int64_t reach() const { return m_fftSize / 2; }

    // Unnormalised log-mel of frames [firstFrame, firstFrame + frames) into out [frames × mels].
    // `samples` holds the recording's samples [offset, offset + available). With `ended`, the
    // recording ends there and the frames past it read zeros, as compute() does; otherwise every
    // frame asked for must lie wholly inside the samples given (see completeFrames).
    void logMel(const float* samples, int64_t offset, int64_t available, bool ended, int64_t firstFrame,
                int64_t frames, float* out) const;
    // Frames of a recording of which `available` samples exist that no later sample changes.
    int64_t completeFrames(int64_t available) const;
    // Scales rows [count × mels] in place by the mean and unbiased deviation in `statistics`.
    static void normalize(float* rows, int64_t count, const Statistics& statistics);

private:
    void fft(std::vector<std::complex<float>>& a) const;

    Tensor m_filterbank;
    std::vector<float> m_window; // fftSize values
    int m_fftSize;
    std::vector<std::complex<float>> m_twiddles;
    std::vector<int> m_bitReverse;
};

} // namespace kelvo
