/*
 * Computes the log-mel input of the model frame by frame: reflected, windowed samples go through a
 * fixed-size FFT, and the power spectrum goes through the filter bank. The final clamp and scaling
 * need the maximum over the whole result, so they run as a second pass. window() pads short audio,
 * calls compute() and cuts its output to the fixed model shape. The FFT roots and the Hann table
 * are local statics, built on the first call and only read afterwards; all other working memory
 * belongs to the call.
 */
#include "Inference/WhisperLogMel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>

namespace kelvo {

namespace {

using Complex = std::complex<double>;

// Mixed-radix decimation-in-time FFT of the fixed size 400 (= 2·2·2·2·5·5).
class Fft400 {
public:
    static constexpr int size = WhisperLogMel::fftSize;

    Fft400() {
        for (int k = 0; k < size; ++k) {
            const double a = -2.0 * std::numbers::pi * k / size;
            m_roots[static_cast<size_t>(k)] = Complex(std::cos(a), std::sin(a));
        }
    }

    // out[k] = Σ_j in[j] · e^(−2πi·jk/400).
    void transform(const Complex* in, Complex* out) const { step(in, 1, size, out); }

private:
    // Returns e^(−2πi·exponent/n) from the one table of 400 roots, so n must divide 400. For
    // example root(3, 5) reads entry 3·80 = 240.
    Complex root(long exponent, int n) const {
        return m_roots[static_cast<size_t>((exponent * (size / n)) % size)];
    }

    // Transforms the n values in[0], in[stride], … by splitting them into p interleaved parts,
    // transforming each into its own run of m outputs, then combining the runs. `in` and `out`
    // must not overlap, since `out` is written while `in` is still being read.
    void step(const Complex* in, int stride, int n, Complex* out) const {
        if (n == 1) {
            out[0] = in[0];
            return;
        }
        // From 400 the sizes run 200, 100, 50, 25, 5, 1, so p is only ever 2 or 5 and the five
        // slots of `twiddled` are enough.
        const int p = n % 2 == 0 ? 2 : (n % 5 == 0 ? 5 : n);
        const int m = n / p;
        for (int r = 0; r < p; ++r)
            step(in + r * stride, stride * p, m, out + r * m);
        std::array<Complex, size> combined;
        std::array<Complex, 5> twiddled;
        for (int k = 0; k < m; ++k) {
            for (int r = 0; r < p; ++r)
                twiddled[static_cast<size_t>(r)] = out[r * m + k] * root(static_cast<long>(r) * k, n);
            for (int q = 0; q < p; ++q) {
                Complex sum = 0.0;
                for (int r = 0; r < p; ++r)
                    sum += twiddled[static_cast<size_t>(r)] * root(static_cast<long>(r) * q, p);
                combined[static_cast<size_t>(k + q * m)] = sum;
            }
        }
        std::copy(combined.begin(), combined.begin() + n, out);
    }

    std::array<Complex, size> m_roots;
};

} // namespace

WhisperLogMel::WhisperLogMel(std::vector<float> filters, int melCount)
    : m_filters(std::move(filters)), m_melCount(melCount) {
    // The sign is tested first, because a negative count cast to size_t would become huge.
    if (m_melCount <= 0 || m_filters.size() != static_cast<size_t>(m_melCount) * bins)
        throw std::invalid_argument("Whisper mel filters: expected " + std::to_string(m_melCount) + " × " +
                                    std::to_string(bins) + " values, got " +
                                    std::to_string(m_filters.size()));
}

std::vector<float> WhisperLogMel::compute(std::span<const float> samples, size_t zeroPadding,
                                          size_t& frames) const {
    static const Fft400 fft;
    // Dividing by 400 rather than 399 makes the window periodic: w[0] is 0 and the peak of 1 is at
    // w[200].
    static const std::array<double, fftSize> hann = [] {
        std::array<double, fftSize> w{};
        for (int n = 0; n < fftSize; ++n)
            w[static_cast<size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / fftSize);
        return w;
    }();

    const long length = static_cast<long>(samples.size() + zeroPadding);
    const long half = fftSize / 2;
    // Reads sample j of the padded signal. With a length of 1000, j = −3 reads sample 3 and j =
    // 1000 reads 998. An index is reflected only once, so in very short input it can still lie
    // outside the samples and then counts as zero.
    auto value = [&](long j) -> double {
        if (j < 0)
            j = -j; // reflect without repeating the edge sample
        else if (j >= length)
            j = 2 * (length - 1) - j;
        if (j < 0 || j >= static_cast<long>(samples.size()))
            return 0.0;
        return samples[static_cast<size_t>(j)];
    };

    // Where each filter is non-zero, so the filter bank is applied as the sparse matrix it is.
    std::vector<std::pair<int, int>> ranges(static_cast<size_t>(m_melCount));
    // A filter that is zero throughout ends with lo = hi = 201, an empty range whose sum is 0.
    for (int m = 0; m < m_melCount; ++m) {
        const float* row = m_filters.data() + static_cast<size_t>(m) * bins;
        int lo = 0;
        int hi = bins;
        while (lo < hi && row[lo] == 0.0f)
            ++lo;
        while (hi > lo && row[hi - 1] == 0.0f)
            --hi;
        ranges[static_cast<size_t>(m)] = {lo, hi};
    }

    // Integer division drops a partial hop at the end; fewer than 160 samples in total give no
    // frames and an empty result.
    frames = static_cast<size_t>(length / hop);
    std::vector<float> mel(static_cast<size_t>(m_melCount) * frames);
    std::array<Complex, fftSize> in;
    std::array<Complex, fftSize> spectrum;
    std::array<double, bins> power;
    float maxLog = -std::numeric_limits<float>::infinity();
    for (size_t t = 0; t < frames; ++t) {
        // Frame t is centred on sample 160·t, so the first frame starts at −200, inside the
        // reflected part.
        const long start = static_cast<long>(t) * hop - half;
        bool silent = true;
        for (int n = 0; n < fftSize; ++n) {
            const double x = value(start + n);
            silent = silent && x == 0.0;
            in[static_cast<size_t>(n)] = x * hann[static_cast<size_t>(n)];
        }
        // The spectrum of an all-zero frame is zero, so skipping the FFT changes nothing. It saves
        // much of the work in window(), which adds 30 s of zeros.
        if (silent) {
            power.fill(0.0);
        } else {
            fft.transform(in.data(), spectrum.data());
            for (int k = 0; k < bins; ++k)
                power[static_cast<size_t>(k)] = std::norm(spectrum[static_cast<size_t>(k)]);
        }
        for (int m = 0; m < m_melCount; ++m) {
            const float* row = m_filters.data() + static_cast<size_t>(m) * bins;
            double sum = 0.0;
            for (int k = ranges[static_cast<size_t>(m)].first; k < ranges[static_cast<size_t>(m)].second; ++k)
                sum += static_cast<double>(row[k]) * power[static_cast<size_t>(k)];
            const auto logValue = static_cast<float>(std::log10(std::max(sum, 1e-10)));
            mel[static_cast<size_t>(m) * frames + t] = logValue;
            maxLog = std::max(maxLog, logValue);
        }
    }
    // With a maximum of 2 the floor is −6, so the scaled values lie between −0.5 and 1.5.
    const float floor = maxLog - 8.0f;
    for (float& v : mel)
        v = (std::max(v, floor) + 4.0f) / 4.0f;
    return mel;
}

std::vector<float> WhisperLogMel::window(std::span<const float> samples) const {
    const std::span<const float> used = samples.first(std::min(samples.size(), windowSamples));
    size_t frames = 0;
    // The padding alone gives 3000 frames, so even empty input fills the window. Frames beyond the
    // cut still count towards the maximum used by the clamp.
    const std::vector<float> full = compute(used, windowSamples, frames);
    std::vector<float> out(static_cast<size_t>(m_melCount) * windowFrames);
    const size_t copied = std::min<size_t>(frames, windowFrames);
    for (int m = 0; m < m_melCount; ++m) {
        const float* src = full.data() + static_cast<size_t>(m) * frames;
        float* dst = out.data() + static_cast<size_t>(m) * windowFrames;
        std::copy(src, src + copied, dst);
    }
    return out;
}

} // namespace kelvo
