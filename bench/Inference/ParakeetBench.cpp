// Parakeet TDT 0.6B v3 speed and memory with 8-bit weights, on a random-weight model of the real
// dimensions and 10 s of synthetic audio. Prints encoder time, decoder time, real-time factor and
// peak resident memory.
//
//   bench_parakeet [seconds-of-audio] [model-file]
//
// Without a model file, one is generated in a child process (so its memory does not count) into
// $TMPDIR and removed afterwards. A model file that does not exist yet is generated there and kept,
// so repeated runs can skip the generation. Random weights give random text; the cost per second is what
// counts.
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Inference/ThreadPool.h"
#include "Inference/WeightMatrix.h"
#include "support/ParakeetModelWriter.h"
#include "support/ProcessFigures.h"
#include "support/ThreadTimes.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

std::vector<float> syntheticSpeech(double seconds) {
    const auto n = static_cast<size_t>(seconds * 16000);
    std::vector<float> v(n);
    uint32_t s = 1;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        v[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * (150 + 60 * std::sin(2 * M_PI * 0.7 * t)) * t) *
                                      (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)) +
                                  0.02 * (static_cast<double>(s >> 8) / 8388608.0 - 1.0));
    }
    return v;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string path = argc > 2 ? argv[2] : std::string();
    bool generated = false;
    const bool keep = !path.empty();
    if (path.empty())
        path =
            (std::filesystem::temp_directory_path() / ("parakeet-bench-" + std::to_string(getpid()) + ".bin"))
                .string();
    if (!std::filesystem::exists(path)) {
        std::printf("a random-weight model of the real dimensions (8-bit):\n");
        const bool written = bench::writeFileInChild(path, [](const std::string& file) {
            test::ParakeetModelWriter writer;
            writer.config = test::ParakeetModelWriter::real();
            writer.matrixType = GgmlType::Q8_0;
            writer.write(file);
        });
        if (!written) {
            std::fprintf(stderr, "could not write the model\n");
            return 1;
        }
        generated = !keep;
    }

    auto t0 = std::chrono::steady_clock::now();
    const auto model = ParakeetModel::load(path);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ParakeetRecognizer recognizer(model);
    const std::vector<float> audio = syntheticSpeech(seconds);

    std::printf("model: %d layers, width %d, %.0f MB of weights; %d threads; %.1f s of audio\n",
                model->config().layers, model->config().width,
                static_cast<double>(model->weightBytes()) / 1e6, ThreadPool::shared().threadCount(), seconds);
    // First run touches every weight page (as the app's first dictation after loading would). The
    // third run repeats the second with float products instead of the 8-bit ones, for comparison.
    for (int run = 0; run < 3; ++run) {
        WeightMatrix::forceFloatProducts(run == 2);
        t0 = std::chrono::steady_clock::now();
        const double cpu0 = bench::cpuSeconds();
        const auto threads0 = bench::threadTimes();
        const auto r = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = bench::cpuSeconds() - cpu0;
        std::printf(
            "%s: features %.3f s, encoder %.3f s (%lld frames), decoder %.3f s (%zu tokens), total %.3f s, "
            "RTF %.3f; CPU %.2f s; load average %.2f\n",
            run == 0   ? "cold"
            : run == 1 ? "warm"
                       : "warm, float products",
            r.featureSeconds, r.encoderSeconds, static_cast<long long>(r.encoderFrames), r.decoderSeconds,
            r.tokens.size(), total, total / seconds, cpu, bench::loadAverage());
        std::printf("  %s\n", bench::threadTimesLine(threads0).c_str());
    }
    std::printf("load %.2f s; resident now %.0f MB; peak resident %.0f MB\n", loadSeconds,
                bench::currentRssMiB(), bench::peakRssMiB());
    if (generated)
        std::filesystem::remove(path);
    return 0;
}
