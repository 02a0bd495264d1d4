#include "Inference/ParakeetFrontEnd.h"

#include "Inference/MatMul.h"
#include "Inference/ThreadPool.h"

#include <cmath>
#include <stdexcept>

namespace kelvo {

namespace {
constexpr int kHop = 160;
constexpr float kPreEmphasis = 0.97f;
constexpr float kLogGuard = 5.9604644775390625e-8f; // 2^-24
constexpr float kStdGuard = 1e-5f;
} // namespace

ParakeetFrontEnd::ParakeetFrontEnd(Tensor filterbank, std::vector<float> window, int fftSize)
    : m_filterbank(std::move(filterbank)), m_window(static_cast<size_t>(fftSize), 0.0f), m_fftSize(fftSize) {
    if (fftSize < 2 || (fftSize & (fftSize - 1)) || window.size() > static_cast<size_t>(fftSize) ||
        m_filterbank.rank() != 2 || m_filterbank.dim(1) != fftSize / 2 + 1)
        throw std::invalid_argument("ParakeetFrontEnd: inconsistent filterbank, window or FFT size");
    const size_t offset = (static_cast<size_t>(fftSize) - window.size()) / 2;
    std::copy(window.begin(), window.end(), m_window.begin() + static_cast<std::ptrdiff_t>(offset));
    m_twiddles.resize(static_cast<size_t>(fftSize / 2));
    for (int i = 0; i < fftSize / 2; ++i) {
        const double a = -2.0 * M_PI * i / fftSize;
        m_twiddles[static_cast<size_t>(i)] = {static_cast<float>(std::cos(a)),
                                              static_cast<float>(std::sin(a))};
    }
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    m_bitReverse.resize(static_cast<size_t>(fftSize));
    for (int i = 0; i < fftSize; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReverse[static_cast<size_t>(i)] = r;
    }
}

void ParakeetFrontEnd::fft(std::vector<std::complex<float>>& a) const {
    const int n = m_fftSize;
    for (int i = 0; i < n; ++i) {
        const int j = m_bitReverse[static_cast<size_t>(i)];
        if (i < j)
            std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int step = n / len;
        for (int i = 0; i < n; i += len)
            for (int k = 0; k < len / 2; ++k) {
                const std::complex<float> w = m_twiddles[static_cast<size_t>(k * step)];
                const std::complex<float> u = a[static_cast<size_t>(i + k)];
                const std::complex<float> v = a[static_cast<size_t>(i + k + len / 2)] * w;
                a[static_cast<size_t>(i + k)] = u + v;
                a[static_cast<size_t>(i + k + len / 2)] = u - v;
            }
    }
}

Tensor ParakeetFrontEnd::compute(const float* samples, int64_t count) const {
    const int64_t frames = validFrames(count);
    const int64_t mels = m_filterbank.dim(0);
    const int64_t bins = m_filterbank.dim(1);
    if (frames <= 0)
        return Tensor({0, mels});
    const int64_t pad = m_fftSize / 2;
    // Pre-emphasised signal with the centring pad of zeros on both sides.
    std::vector<float> padded(static_cast<size_t>(count + 2 * pad), 0.0f);
    padded[static_cast<size_t>(pad)] = samples[0];
    for (int64_t i = 1; i < count; ++i)
        padded[static_cast<size_t>(pad + i)] = samples[i] - kPreEmphasis * samples[i - 1];

    Tensor power({frames, bins});
    ThreadPool::shared().parallelFor(
        frames,
        [&](int64_t b, int64_t e) {
            std::vector<std::complex<float>> buf(static_cast<size_t>(m_fftSize));
            for (int64_t t = b; t < e; ++t) {
                const float* src = padded.data() + t * kHop;
                for (int i = 0; i < m_fftSize; ++i)
                    buf[static_cast<size_t>(i)] = {src[i] * m_window[static_cast<size_t>(i)], 0.0f};
                fft(buf);
                float* p = power.row(t);
                for (int64_t k = 0; k < bins; ++k)
                    p[k] = std::norm(buf[static_cast<size_t>(k)]);
            }
        },
        16);

    // mel[t][m] = Σ_k power[t][k] · fb[m][k]
    Tensor features({frames, mels});
    matmul::gemm(false, true, frames, mels, bins, 1.0f, power.data(), bins, m_filterbank.data(), bins, 0.0f,
                 features.data(), mels);
    for (int64_t i = 0; i < features.size(); ++i)
        features[i] = std::log(features[i] + kLogGuard);

    for (int64_t m = 0; m < mels; ++m) {
        double sum = 0;
        for (int64_t t = 0; t < frames; ++t)
            sum += features[t * mels + m];
        const double mean = sum / static_cast<double>(frames);
        double sq = 0;
        for (int64_t t = 0; t < frames; ++t) {
            const double d = features[t * mels + m] - mean;
            sq += d * d;
        }
        const double stdev = frames > 1 ? std::sqrt(sq / static_cast<double>(frames - 1)) : 0.0;
        const double inv = 1.0 / (stdev + kStdGuard);
        for (int64_t t = 0; t < frames; ++t)
            features[t * mels + m] = static_cast<float>((features[t * mels + m] - mean) * inv);
    }
    return features;
}

} // namespace kelvo
