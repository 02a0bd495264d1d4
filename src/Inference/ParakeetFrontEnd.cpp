/*
 * Turns audio samples into normalised log-mel rows. logMel builds each frame on its own by
 * pre-emphasis, window, FFT, power, filterbank and logarithm, using tables that the constructor
 * makes once. Statistics gathers sums over the raw rows and normalize applies them, so the order
 * logMel, add, normalize has to be kept. compute runs these over a whole clip, while offset,
 * available and ended let logMel work on part of a recording, with completeFrames telling how many
 * frames the samples so far allow.
 */
#include "Inference/ParakeetFrontEnd.h"

#include "Inference/Kernels.h"
#include "Inference/ThreadPool.h"

#include <algorithm>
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
    // The FFT below doubles its block length from 2 up to fftSize, so the size must be a power of
    // two, for which fftSize & (fftSize - 1) is 0. Real input needs only fftSize / 2 + 1 bins.
    if (fftSize < 2 || (fftSize & (fftSize - 1)) || window.size() > static_cast<size_t>(fftSize) ||
        m_filterbank.rank() != 2 || m_filterbank.dim(1) != fftSize / 2 + 1)
        throw std::invalid_argument("ParakeetFrontEnd: inconsistent filterbank, window or FFT size");
    // Centres a shorter window: 400 values in an FFT of 512 start at index 56, with zeros on both
    // sides.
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
    // Each index with its bits reversed: for size 8, i = 3 (011) maps to 6 (110).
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
        // One table serves every block length: the factors for len are the entries step apart, so
        // for n = 512 and len = 8 they are 64 apart.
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

void ParakeetFrontEnd::Statistics::add(const float* rows, int64_t count) {
    const size_t mels = sum.size();
    for (int64_t t = 0; t < count; ++t) {
        const float* row = rows + static_cast<size_t>(t) * mels;
        for (size_t m = 0; m < mels; ++m) {
            const double v = row[m];
            sum[m] += v;
            sumSquares[m] += v * v;
        }
    }
    frames += count;
}

// Frame f is centred on sample f·kHop and reads fftSize / 2 samples from there on. With an FFT of
// 512, 255 samples give no frame, 256 give one and 416 give two.
int64_t ParakeetFrontEnd::completeFrames(int64_t available) const {
    const int64_t reachRight = m_fftSize / 2;
    return available < reachRight ? 0 : (available - reachRight) / kHop + 1;
}

void ParakeetFrontEnd::logMel(const float* samples, int64_t offset, int64_t available, bool ended,
                              int64_t firstFrame, int64_t frames, float* out) const {
    if (frames <= 0)
        return;
    const int64_t mels = m_filterbank.dim(0);
    const int64_t bins = m_filterbank.dim(1);
    const int64_t half = m_fftSize / 2;
    // A frame reads samples [centre - half, centre + half) and pre-emphasis the one before them.
    const int64_t firstNeeded = std::max<int64_t>(0, firstFrame * kHop - half - 1);
    // Samples missing on the right are an error only while the recording goes on; once it has
    // ended they count as zeros.
    if (firstNeeded < offset || (!ended && (firstFrame + frames - 1) * kHop + half > offset + available))
        throw std::logic_error("ParakeetFrontEnd: frames asked for outside the samples given");
    const int64_t end = offset + available;
    // Sample n of the pre-emphasised signal; zero outside the recording (the centring pad).
    const auto emphasised = [&](int64_t n) -> float {
        if (n < 0 || n >= end)
            return 0.0f;
        const float x = samples[n - offset];
        return n == 0 ? x : x - kPreEmphasis * samples[n - 1 - offset];
    };
    ThreadPool::shared().parallelFor(
        frames,
        [&](int64_t b, int64_t e) {
            std::vector<std::complex<float>> buf(static_cast<size_t>(m_fftSize));
            std::vector<float> power(static_cast<size_t>(bins));
            for (int64_t f = b; f < e; ++f) {
                // Negative for the first frames: frame 0 starts at -half, and emphasised fills in
                // zeros.
                const int64_t start = (firstFrame + f) * kHop - half;
                for (int i = 0; i < m_fftSize; ++i)
                    buf[static_cast<size_t>(i)] = {emphasised(start + i) * m_window[static_cast<size_t>(i)],
                                                   0.0f};
                fft(buf);
                for (int64_t k = 0; k < bins; ++k)
                    power[static_cast<size_t>(k)] = std::norm(buf[static_cast<size_t>(k)]);
                // One dot product per mel: a frame's values never depend on its neighbours.
                float* o = out + f * mels;
                // The guard keeps silence finite: ln(2^-24) is about -16.6.
                for (int64_t m = 0; m < mels; ++m)
                    o[m] = std::log(kernels::dot(power.data(), m_filterbank.row(m), bins) + kLogGuard);
            }
        },
        16);
}

void ParakeetFrontEnd::normalize(float* rows, int64_t count, const Statistics& statistics) {
    const size_t mels = statistics.sum.size();
    const double n = static_cast<double>(statistics.frames);
    std::vector<float> mean(mels), inv(mels);
    for (size_t m = 0; m < mels; ++m) {
        const double mu = n > 0 ? statistics.sum[m] / n : 0.0;
        // The sum of squared deviations, taken from the totals: values 1 and 3 give 10 - 2·4 = 2,
        // so a deviation of √2 after dividing by n - 1. Rounding can push it just below zero,
        // hence the max.
        const double squares = std::max(0.0, statistics.sumSquares[m] - mu * statistics.sum[m]);
        const double stdev = n > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
        mean[m] = static_cast<float>(mu);
        // A mel that never varies has deviation 0, and the guard avoids dividing by it. A single
        // frame normalised with its own statistics becomes all zeros.
        inv[m] = static_cast<float>(1.0 / (stdev + kStdGuard));
    }
    for (int64_t t = 0; t < count; ++t) {
        float* row = rows + static_cast<size_t>(t) * mels;
        for (size_t m = 0; m < mels; ++m)
            row[m] = (row[m] - mean[m]) * inv[m];
    }
}

Tensor ParakeetFrontEnd::compute(const float* samples, int64_t count) const {
    const int64_t frames = validFrames(count);
    Tensor features({std::max<int64_t>(0, frames), mels()});
    if (frames <= 0)
        return features;
    logMel(samples, 0, count, true, 0, frames, features.data());
    Statistics statistics(mels());
    statistics.add(features.data(), frames);
    normalize(features.data(), frames, statistics);
    return features;
}

} // namespace kelvo
