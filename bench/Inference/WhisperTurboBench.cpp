// Speed and memory of the Whisper engine on a random-weight model of the large-v3-turbo dimensions:
// encoder time per 30 s window, decoder time per token, peak resident memory. The model file is made
// once (in a child process, so its writing does not count towards the memory figures) and kept in the
// temp folder.
//
//   bench_whisper_turbo [--type q5_0|q8_0|f16] [--windows N] [--tokens N]
#include "Inference/GgmlType.h"
#include "Inference/ThreadPool.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperModel.h"
#include "support/RandomWhisperModel.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of the whole process (all threads), user and system.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool makeModel(const std::string& path, GgmlType type) {
    if (std::filesystem::exists(path))
        return true;
    std::printf("writing %s …\n", path.c_str());
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        try {
            const std::string partial = path + ".partial";
            test::RandomWhisperModel::largeV3Turbo(type).write(partial);
            std::filesystem::rename(partial, path);
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string typeName = "q5_0";
    int windows = 2;
    int tokens = 48;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--type"))
            typeName = argv[i + 1];
        else if (!std::strcmp(argv[i], "--windows"))
            windows = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--tokens"))
            tokens = std::clamp(std::atoi(argv[i + 1]), 1, 400);
    }
    const GgmlType type = typeName == "f16"    ? GgmlType::F16
                          : typeName == "q8_0" ? GgmlType::Q8_0
                                               : GgmlType::Q5_0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelvo-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("whisper-large-v3-turbo-random-" + typeName + ".bin")).string();
    if (!makeModel(path, type)) {
        std::fprintf(stderr, "could not write the model file\n");
        return 1;
    }

    std::printf("Whisper large-v3-turbo dimensions, random weights, %s file (%.0f MiB), %d threads\n",
                typeName.c_str(), static_cast<double>(std::filesystem::file_size(path)) / (1 << 20),
                ThreadPool::defaultThreadCount());
    auto t0 = std::chrono::steady_clock::now();
    WhisperModel model(path);
    std::printf("load: %.2f s\n", seconds(t0));

    std::vector<float> audio(WhisperLogMel::windowSamples);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (float& s : audio)
        s = noise(rng);
    t0 = std::chrono::steady_clock::now();
    const std::vector<float> mel = model.logMel().window(audio);
    std::printf("log-mel of a 30 s window: %.3f s\n", seconds(t0));

    // CPU time divided by the threads estimates the time on an otherwise idle machine.
    const int threads = ThreadPool::defaultThreadCount();
    for (int i = 0; i < windows; ++i) {
        t0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        model.encode(mel);
        const double cpu = cpuSeconds() - cpu0;
        std::printf("encoder, 30 s window %d: %.2f s (CPU %.1f s, %.1f s per thread)\n", i + 1, seconds(t0),
                    cpu, cpu / threads);
    }

    std::vector<float> logits(static_cast<size_t>(model.vocabularySize()));
    const std::vector<int32_t> prefix = {50258, 50259, 50360, 50364};
    model.resetDecoder();
    t0 = std::chrono::steady_clock::now();
    model.decode(prefix, logits);
    std::printf("decoder, 4 start tokens at once: %.1f ms\n", seconds(t0) * 1000);
    t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < tokens; ++i) {
        const auto next =
            static_cast<int32_t>(std::max_element(logits.begin(), logits.begin() + 50257) - logits.begin());
        const int32_t one[] = {next};
        model.decode(one, logits);
    }
    std::printf("decoder: %.1f ms per token (%d tokens, one at a time; CPU %.1f ms per token)\n",
                seconds(t0) * 1000 / tokens, tokens, (cpuSeconds() - cpu0) * 1000 / tokens);
    std::printf("peak RSS: %.0f MiB\n", peakRssMiB());
    std::printf("on a shared machine the wall times are upper bounds; CPU time per thread estimates an idle "
                "machine\n");
    return 0;
}
