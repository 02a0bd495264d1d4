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
class ParakeetFrontEnd {
public:
    // filterbank {mels, fftSize/2 + 1}; window ≤ fftSize values (centred in the FFT frame).
    ParakeetFrontEnd(Tensor filterbank, std::vector<float> window, int fftSize);

    // Frames the STFT produces for n samples (n / 160 + 1) and how many of them are valid (n / 160;
    // the last one only covers padding and is not fed to the encoder).
    static int64_t stftFrames(int64_t samples) { return samples / 160 + 1; }
    static int64_t validFrames(int64_t samples) { return samples / 160; }

    // Features [validFrames × mels], time-major.
    Tensor compute(const float* samples, int64_t count) const;

private:
    void fft(std::vector<std::complex<float>>& a) const;

    Tensor m_filterbank;
    std::vector<float> m_window; // fftSize values
    int m_fftSize;
    std::vector<std::complex<float>> m_twiddles;
    std::vector<int> m_bitReverse;
};

} // namespace kelvo
