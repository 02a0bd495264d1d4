// Throughput of the 8-bit matrix product (q8_0 weights) for the matrix shapes of the Parakeet
// encoder, in billions of multiply-adds per second, on every code path this CPU has (the fastest
// first; paths it lacks are named as skipped). Each figure is printed with the load average and
// the multiply-adds per second of processor time (per thread busy), which other programs on a shared
// machine change less than the wall time.
//
//   bench_quantized_gemm [seconds per shape] [threads]

#include "Inference/CpuFeatures.h"
#include "Inference/Half.h"
#include "Inference/QuantizedGemm.h"
#include "support/ProcessFigures.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// N rows of K values as random q8_0 blocks (scale, 32 int8 values).
std::vector<uint8_t> randomQ8(int64_t N, int64_t K, std::mt19937& rng) {
    std::vector<uint8_t> w(static_cast<size_t>(N * (K / 32) * 34));
    std::uniform_int_distribution<int> value(-127, 127);
    std::uniform_real_distribution<float> scale(0.001f, 0.01f);
    for (size_t at = 0; at < w.size(); at += 34) {
        const uint16_t h = kelvo::half::fromFloat(scale(rng));
        std::memcpy(w.data() + at, &h, 2);
        for (int j = 0; j < 32; ++j)
            w[at + 2 + j] = static_cast<uint8_t>(static_cast<int8_t>(value(rng)));
    }
    return w;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments: seconds per shape (1 by default), threads (the shared pool's by default).
    const double seconds = argc > 1 ? std::stod(argv[1]) : 1.0;
    std::unique_ptr<kelvo::ThreadPool> own;
    if (argc > 2)
        own = std::make_unique<kelvo::ThreadPool>(std::stoi(argv[2]));
    kelvo::ThreadPool& pool = own ? *own : kelvo::ThreadPool::shared();
    struct Shape {
        int64_t K, N;
    };
    const Shape shapes[] = {{1024, 4096}, {4096, 1024}, {1024, 1024}, {1024, 2048}};
    const int64_t batches[] = {125, 62};
    std::printf("threads %d\n", pool.threadCount());
    using Path = kelvo::CpuFeatures::Path;
    for (Path path : {Path::Avx512Vnni, Path::AvxVnni, Path::Avx512, Path::Avx2, Path::Portable}) {
        if (!kelvo::CpuFeatures::supports(path)) {
            std::printf("%s: skipped, this CPU does not have it\n", kelvo::CpuFeatures::name(path));
            continue;
        }
        kelvo::CpuFeatures::forcePath(path);
        std::printf("%s\n%-12s %5s %10s %14s %8s\n", kelvo::CpuFeatures::name(path), "K→N", "rows", "GMAC/s",
                    "GMAC/CPU-s", "load");
        std::mt19937 rng(7);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        double total = 0.0;
        int count = 0;
        for (const Shape& s : shapes) {
            const std::vector<uint8_t> w = randomQ8(s.N, s.K, rng);
            for (int64_t n : batches) {
                std::vector<float> x(static_cast<size_t>(n * s.K)), y(static_cast<size_t>(n * s.N));
                for (float& v : x)
                    v = normal(rng);
                const size_t rowBytes = static_cast<size_t>(s.K / 32 * 34);
                kelvo::qgemm::multiply(kelvo::GgmlType::Q8_0, w.data(), rowBytes, s.N, s.K, x.data(), n,
                                       y.data(), nullptr, pool);
                const auto start = std::chrono::steady_clock::now();
                const double cpu0 = kelvo::bench::cpuSeconds();
                int runs = 0;
                double elapsed = 0.0;
                do {
                    kelvo::qgemm::multiply(kelvo::GgmlType::Q8_0, w.data(), rowBytes, s.N, s.K, x.data(), n,
                                           y.data(), nullptr, pool);
                    ++runs;
                    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                } while (elapsed < seconds);
                const double cpu = kelvo::bench::cpuSeconds() - cpu0; // all threads
                const double gmacs =
                    static_cast<double>(runs) * static_cast<double>(n * s.K * s.N) / elapsed / 1e9;
                total += gmacs;
                ++count;
                const std::string shape = std::to_string(s.K) + "→" + std::to_string(s.N);
                std::printf("%-14s %5lld %10.2f %14.3f %8.2f\n", shape.c_str(), static_cast<long long>(n),
                            gmacs, static_cast<double>(runs) * static_cast<double>(n * s.K * s.N) / cpu / 1e9,
                            kelvo::bench::loadAverage());
            }
        }
        std::printf("mean %.2f GMAC/s\n", total / count);
        if (seconds < 0.5 && path == Path::Avx2) // quick runs stop before the slow portable path
            break;
    }
    kelvo::CpuFeatures::clearForcedPath();
    return 0;
}
