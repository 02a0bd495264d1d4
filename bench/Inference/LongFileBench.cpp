// Hour-long files: each engine transcribes minutes of a synthetic speech-like signal (voiced
// harmonics with a moving pitch, a syllable-rate envelope, pauses, noise) the way the app
// transcribes a file — Parakeet in chunks (20 s cores with 4 s of context), Whisper in windows cut
// at quiet moments — on random-weight models of the real dimensions (8-bit Parakeet, q5_0 Whisper;
// made once and kept in the temp folder). Each length runs in a child process of its own, so every
// peak resident memory figure is that run's alone; beside each: wall time, real-time factor, load
// average, and the CPU time of every thread.
//
// Time should grow linearly with the length and the peak memory stay flat (goal: ≤ 1.5 GB).
//
//   bench_long_file [--minutes 1,2,4] [--engine parakeet|whisper|both] [--whisper-fallbacks N]
#include "Inference/GgmlType.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Inference/ThreadPool.h"
#include "Inference/WhisperDecodingOptions.h"
#include "Inference/WhisperModel.h"
#include "Inference/WhisperRecognizer.h"
#include "support/ParakeetModelWriter.h"
#include "support/ProcessFigures.h"
#include "support/RandomWhisperModel.h"
#include "support/ThreadTimes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr int kRate = 16000;

// Speech-like audio: syllables of voiced sound (a fundamental gliding between 100 and 220 Hz with
// four harmonics) at about 4 per second, a short pause every few seconds, and low noise throughout.
std::vector<float> speechLike(double seconds) {
    const auto n = static_cast<size_t>(seconds * kRate);
    std::vector<float> v(n);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double pitch = 160 + 60 * std::sin(2 * M_PI * 0.3 * t) + 20 * std::sin(2 * M_PI * 2.1 * t);
        phase += 2 * M_PI * pitch / kRate;
        const double syllable = std::max(0.0, std::sin(2 * M_PI * 4.0 * t));
        const double pause = std::fmod(t, 7.0) > 6.2 ? 0.0 : 1.0;
        double voiced = 0;
        for (int h = 1; h <= 4; ++h)
            voiced += std::sin(h * phase) / h;
        v[i] = static_cast<float>(0.2 * syllable * pause * voiced) + noise(rng);
    }
    return v;
}

std::string tempModel(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "kelvo-bench";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs in the child: one engine, one length. Prints one line of figures.
int measure(const std::string& engine, double minutes, int whisperFallbacks) {
    const double seconds = minutes * 60;
    const std::vector<float> audio = speechLike(seconds);
    const double loadBefore = bench::loadAverage();
    double wall = 0;
    size_t characters = 0;
    if (engine == "parakeet") {
        const auto model = ParakeetModel::load(tempModel("parakeet-real-random-q8_0.bin"));
        const ParakeetRecognizer recognizer(model);
        const auto start = std::chrono::steady_clock::now();
        const auto result = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()), "en");
        wall = since(start);
        characters = result.text.size();
    } else {
        WhisperModel model(tempModel("whisper-large-v3-turbo-random-q5_0.bin"));
        WhisperRecognizer recognizer(model, model.logMel(), model.tokenizer(), model.specialTokens());
        WhisperDecodingOptions options; // the dictation engine's values, with a language given
        options.language = "en";
        options.detectLanguage = false;
        options.usePrefillPrompt = true;
        options.temperatureFallbackCount = whisperFallbacks;
        const auto start = std::chrono::steady_clock::now();
        characters = recognizer.transcribe(audio, options).size();
        wall = since(start);
    }
    std::printf("%s, %g min: wall %.1f s, RTF %.4f, peak RSS %.0f MiB, %zu characters of text; load %.2f "
                "before, %.2f after; CPU %.1f s in all; %s\n",
                engine.c_str(), minutes, wall, wall / seconds, bench::peakRssMiB(), characters, loadBefore,
                bench::loadAverage(), bench::cpuSeconds(), bench::threadTimesLine().c_str());
    std::fflush(stdout);
    return 0;
}

bool makeModels(bool parakeet, bool whisper) {
    bool ok = true;
    if (parakeet)
        ok = ok &&
             bench::writeFileInChild(tempModel("parakeet-real-random-q8_0.bin"), [](const std::string& f) {
                 test::ParakeetModelWriter writer;
                 writer.config = test::ParakeetModelWriter::real();
                 writer.matrixType = GgmlType::Q8_0;
                 writer.write(f);
             });
    if (whisper)
        ok = ok && bench::writeFileInChild(
                       tempModel("whisper-large-v3-turbo-random-q5_0.bin"), [](const std::string& f) {
                           test::RandomWhisperModel::largeV3Turbo(GgmlType::Q5_0).write(f);
                       });
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<double> minutes = {1, 2, 4};
    std::string engines = "both";
    int whisperFallbacks = WhisperDecodingOptions().temperatureFallbackCount;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes")) {
            minutes.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                if (std::atof(item.c_str()) > 0)
                    minutes.push_back(std::atof(item.c_str()));
        } else if (!std::strcmp(argv[i], "--engine")) {
            engines = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--whisper-fallbacks")) {
            whisperFallbacks = std::max(0, std::atoi(argv[i + 1]));
        }
    }
    const bool parakeet = engines == "both" || engines == "parakeet";
    const bool whisper = engines == "both" || engines == "whisper";
    if (!makeModels(parakeet, whisper)) {
        std::fprintf(stderr, "could not write the model files\n");
        return 1;
    }
    std::printf("synthetic speech-like audio; %d threads; Whisper temperature fallbacks: %d\n",
                ThreadPool::defaultThreadCount(), whisperFallbacks);
    std::fflush(stdout);
    int failures = 0;
    for (const char* engine : {"parakeet", "whisper"}) {
        if ((engine[0] == 'p' && !parakeet) || (engine[0] == 'w' && !whisper))
            continue;
        for (const double m : minutes) {
            // A child per run: its peak memory is this run's alone, and no thread of one run lives on.
            const pid_t child = fork();
            if (child == 0)
                _exit(measure(engine, m, whisperFallbacks));
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "%s, %g min: the run failed\n", engine, m);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
