// Speed and memory of the Whisper engine on a random-weight model of the large-v3-turbo dimensions:
// encoder time per 30 s window, decoder time per token, peak resident memory. The model file is made
// once (in a child process, so its writing does not count towards the memory figures) and kept in the
// temp folder.
//
// Beside the encoder it prints the "GEMM floor": the time OpenBLAS's sgemm (with its own threads) needs
// for exactly the float32 matrix products of one encoder window (convolutions as products, the
// attention and MLP products of every layer, attention scores and weighted values of every head, the
// cross-attention keys and values). An encoder built on float products cannot beat it; the closer the
// encoder comes to it, the less time goes anywhere else. The machine may be shared, so every figure
// is printed with the load average at the time.
//
// The "stop → text" figure of a short dictation: the log-mel of the clip, the encoder on the positions
// the clip needs (the short context), the start tokens and --clip-tokens tokens decoded one at a time
// (random weights give no real text, so the token count is fixed: about what 5 s of speech gives).
// The same with a forced retry on the whole window (what a shortened window that runs away costs):
// the shortened encode and its tokens, then the whole window's encode and the same tokens again.
// Then the worst cases of decoding: the recognizer on the clip and on a 30 s window whose decoder is
// never allowed to emit end of text, through the runaway guard, the token limits and the clip's time
// budget (--runaway 0 skips them).
// The 8-bit products take the fastest kernel of the CPU unless --path names another.
//
//   bench_whisper_turbo [--type q5_0|q8_0|f16] [--windows N] [--tokens N] [--floor-layers N]
//                       [--clip SECONDS] [--clip-tokens N] [--runaway 0|1]
//                       [--path avx2|avx512|avxvnni|avx512vnni|portable]
#include "Inference/CpuFeatures.h"
#include "Inference/GgmlType.h"
#include "Inference/MatMul.h"
#include "Inference/ThreadPool.h"
#include "Inference/WhisperDecodingBudget.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperModel.h"
#include "Inference/WhisperRecognizer.h"
#include "Inference/WhisperWindowDecoder.h"
#include "support/ProcessFigures.h"
#include "support/RandomWhisperModel.h"

#include <time.h>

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

std::string loadAverage() {
    const double load = bench::loadAverage();
    if (load < 0)
        return "load n/a";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f", load);
    return text;
}

// CPU time of the calling thread alone.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Time of the encoder's float32 products through sgemm on buffers of the same shapes, read on `clock`.
// `layers` of the model's transformer blocks are timed and the result scaled to all of them (the blocks
// are identical in shape); the convolutions and the cross-attention keys and values are timed once.
// With `split`, every product is shared out over that pool's threads (output columns, or whole heads
// for attention) and each thread calls sgemm for its part.
double gemmFloorSeconds(const WhisperModel::Dimensions& d, int layers, double (*clock)(),
                        ThreadPool* split = nullptr) {
    const int64_t ctx = d.audioContext;
    const int64_t frames = 2 * ctx;
    const int64_t w = d.audioState;
    const int64_t mlp = 4 * w;
    const int64_t dh = w / d.audioHeads;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    auto filled = [&](int64_t n) {
        std::vector<float> v(static_cast<size_t>(n));
        for (float& x : v)
            x = uniform(rng);
        return v;
    };
    // Inputs and weights: the largest shapes, reused for the smaller products.
    const std::vector<float> x = filled(ctx * mlp);
    const std::vector<float> wt = filled(std::max(mlp * w, w * w * 3));
    std::vector<float> y(static_cast<size_t>(std::max(ctx * mlp, frames * w)));
    auto linear = [&](int64_t rows, int64_t in, int64_t out, float beta) {
        if (!split) {
            matmul::gemm(false, true, rows, out, in, 1.0f, x.data(), in, wt.data(), in, beta, y.data(), out);
            return;
        }
        split->parallelFor(out / 16, [&](int64_t begin, int64_t end) {
            matmul::gemm(false, true, rows, (end - begin) * 16, in, 1.0f, x.data(), in,
                         wt.data() + begin * 16 * in, in, beta, y.data() + begin * 16, out);
        });
    };
    auto attention = [&](int64_t begin, int64_t end) {
        std::vector<float> scores(static_cast<size_t>(ctx * ctx));
        for (int64_t h = begin; h < end; ++h) {
            matmul::gemm(false, true, ctx, ctx, dh, 1.0f, x.data() + h * dh, w, x.data() + w + h * dh, w,
                         0.0f, scores.data(), ctx);
            matmul::gemm(false, false, ctx, dh, ctx, 1.0f, scores.data(), ctx, x.data() + h * dh, w, 0.0f,
                         y.data() + h * dh, w);
        }
    };

    double t0 = clock();
    linear(frames, int64_t{d.mels} * 3, w, 0.0f); // conv1
    linear(ctx, w * 3, w, 0.0f);                  // conv2
    for (int32_t l = 0; l < d.textLayers; ++l) {  // cross-attention keys and values
        linear(ctx, w, w, 0.0f);
        linear(ctx, w, w, 0.0f);
    }
    const double once = clock() - t0;

    double best = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        t0 = clock();
        for (int l = 0; l < layers; ++l) {
            for (int i = 0; i < 3; ++i) // query, key, value
                linear(ctx, w, w, 0.0f);
            if (split)
                split->parallelFor(d.audioHeads, attention);
            else
                attention(0, d.audioHeads);
            linear(ctx, w, w, 1.0f);   // out, added to the residual
            linear(ctx, w, mlp, 0.0f); // fc1
            linear(ctx, mlp, w, 1.0f); // fc2
        }
        const double t = (clock() - t0) / layers;
        best = pass == 0 ? t : std::min(best, t);
    }
    return once + best * d.audioLayers;
}

bool makeModel(const std::string& path, GgmlType type) {
    return bench::writeFileInChild(
        path, [type](const std::string& file) { test::RandomWhisperModel::largeV3Turbo(type).write(file); });
}

} // namespace

int main(int argc, char** argv) {
    std::string typeName = "q5_0";
    int windows = 2;
    int tokens = 48;
    int floorLayers = 2;
    double clipSeconds = 5.0;
    int clipTokens = 24;
    bool runaway = true;
    std::string pathName;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--type"))
            typeName = argv[i + 1];
        else if (!std::strcmp(argv[i], "--windows"))
            windows = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--tokens"))
            tokens = std::clamp(std::atoi(argv[i + 1]), 1, 400);
        else if (!std::strcmp(argv[i], "--floor-layers"))
            floorLayers = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--clip"))
            clipSeconds = std::clamp(std::atof(argv[i + 1]), 0.0, 30.0);
        else if (!std::strcmp(argv[i], "--clip-tokens"))
            clipTokens = std::clamp(std::atoi(argv[i + 1]), 1, 400);
        else if (!std::strcmp(argv[i], "--runaway"))
            runaway = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--path"))
            pathName = argv[i + 1];
    }
    const GgmlType type = typeName == "f16"    ? GgmlType::F16
                          : typeName == "q8_0" ? GgmlType::Q8_0
                                               : GgmlType::Q5_0;
    using Path = CpuFeatures::Path;
    if (!pathName.empty()) {
        const std::pair<const char*, Path> names[] = {{"portable", Path::Portable},
                                                      {"avx2", Path::Avx2},
                                                      {"avx512", Path::Avx512},
                                                      {"avxvnni", Path::AvxVnni},
                                                      {"avx512vnni", Path::Avx512Vnni}};
        const auto* found = std::find_if(std::begin(names), std::end(names),
                                         [&](const auto& n) { return pathName == n.first; });
        if (found == std::end(names) || !CpuFeatures::supports(found->second)) {
            std::fprintf(stderr, "unknown path or not supported by this CPU: %s\n", pathName.c_str());
            return 1;
        }
        CpuFeatures::forcePath(found->second);
    }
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
    std::printf("8-bit products: %s kernels (fastest on this CPU: %s)\n",
                CpuFeatures::name(CpuFeatures::integerPath()), CpuFeatures::name(CpuFeatures::bestPath()));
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
        const double cpu0 = bench::cpuSeconds();
        model.encode(mel);
        const double cpu = bench::cpuSeconds() - cpu0;
        std::printf("encoder, 30 s window %d: %.2f s (CPU %.1f s, %.1f s per thread; %s)\n", i + 1,
                    seconds(t0), cpu, cpu / threads, loadAverage().c_str());
    }

    std::vector<float> logits(static_cast<size_t>(model.vocabularySize()));
    const std::vector<int32_t> prefix = {50258, 50259, 50360, 50364};

    // A short dictation, from the stop to its text.
    if (clipSeconds > 0.0) {
        const std::vector<float> clip(
            audio.begin(),
            audio.begin() + static_cast<std::ptrdiff_t>(clipSeconds * WhisperLogMel::sampleRate));
        for (int run = 0; run < 2; ++run) {
            const double cpu0 = bench::cpuSeconds();
            t0 = std::chrono::steady_clock::now();
            const std::vector<float> clipMel = model.logMel().window(clip);
            const double melTime = seconds(t0);
            const int32_t positions = WhisperRecognizer::contextPositions(clip.size(), model.audioContext());
            auto t1 = std::chrono::steady_clock::now();
            model.encode(clipMel, positions);
            const double encodeTime = seconds(t1);
            t1 = std::chrono::steady_clock::now();
            model.resetDecoder();
            model.decode(prefix, logits);
            for (int i = 0; i < clipTokens; ++i) {
                const auto next = static_cast<int32_t>(
                    std::max_element(logits.begin(), logits.begin() + 50257) - logits.begin());
                const int32_t one[] = {next};
                model.decode(one, logits);
            }
            const double decodeTime = seconds(t1);
            const double cpu = bench::cpuSeconds() - cpu0;
            std::printf(
                "stop → text, %.1f s clip (%d positions, %d tokens): %.2f s = log-mel %.2f + encoder %.2f + "
                "decoder %.2f (CPU %.1f s, %.1f s per thread; %s)\n",
                clipSeconds, positions, clipTokens, seconds(t0), melTime, encodeTime, decodeTime, cpu,
                cpu / threads, loadAverage().c_str());
        }

        // The same clip when its shortened window runs away and is decoded again on the whole window.
        {
            const double cpu0 = bench::cpuSeconds();
            t0 = std::chrono::steady_clock::now();
            const std::vector<float> clipMel = model.logMel().window(clip);
            const int32_t positions = WhisperRecognizer::contextPositions(clip.size(), model.audioContext());
            for (const int32_t context : {positions, model.audioContext()}) {
                model.encode(clipMel, context);
                model.resetDecoder();
                model.decode(prefix, logits);
                for (int i = 0; i < clipTokens; ++i) {
                    const auto next = static_cast<int32_t>(
                        std::max_element(logits.begin(), logits.begin() + 50257) - logits.begin());
                    const int32_t one[] = {next};
                    model.decode(one, logits);
                }
            }
            const double cpu = bench::cpuSeconds() - cpu0;
            std::printf(
                "stop → text, %.1f s clip with a forced retry on the whole window (%d, then %d positions, "
                "%d tokens each): %.2f s (CPU %.1f s, %.1f s per thread; %s)\n",
                clipSeconds, positions, model.audioContext(), clipTokens, seconds(t0), cpu, cpu / threads,
                loadAverage().c_str());
        }

        // Worst cases: decoders that never emit end of text, through the recognizer's real policy.
        if (runaway) {
            for (const double length : {clipSeconds, 30.0}) {
                const std::vector<float> piece(
                    audio.begin(),
                    audio.begin() + static_cast<std::ptrdiff_t>(length * WhisperLogMel::sampleRate));
                WhisperRecognizer recognizer(model, model.logMel(), model.tokenizer(), model.specialTokens());
                int retries = 0;
                bool overBudget = false;
                recognizer.setLog([&](bool warning, const std::string&) {
                    if (warning)
                        overBudget = true;
                    else
                        ++retries;
                });
                WhisperDecodingOptions options;
                options.language = "en";
                options.detectLanguage = false;
                options.usePrefillPrompt = true;
                options.suppressTokens = {model.specialTokens().endOfText};
                const double cpu0 = bench::cpuSeconds();
                t0 = std::chrono::steady_clock::now();
                recognizer.transcribe(piece, options);
                const double cpu = bench::cpuSeconds() - cpu0;
                std::printf(
                    "never-ending decode, %.1f s of audio (at most %d tokens per attempt, decoding budget "
                    "%.1f s): %.2f s (CPU %.1f s, %.1f s per thread; %d retr%s on the whole window, "
                    "budget %s; %s)\n",
                    length,
                    WhisperWindowDecoder::maxTokens(piece.size(), WhisperDecodingOptions{}.sampleLength),
                    WhisperDecodingBudget::limitFor(piece.size()), seconds(t0), cpu, cpu / threads, retries,
                    retries == 1 ? "y" : "ies", overBudget ? "spent" : "not spent", loadAverage().c_str());
            }
        }
    }

    model.resetDecoder();
    t0 = std::chrono::steady_clock::now();
    model.decode(prefix, logits);
    std::printf("decoder, 4 start tokens at once: %.1f ms\n", seconds(t0) * 1000);
    t0 = std::chrono::steady_clock::now();
    const double cpu0 = bench::cpuSeconds();
    for (int i = 0; i < tokens; ++i) {
        const auto next =
            static_cast<int32_t>(std::max_element(logits.begin(), logits.begin() + 50257) - logits.begin());
        const int32_t one[] = {next};
        model.decode(one, logits);
    }
    std::printf("decoder: %.1f ms per token (%d tokens, one at a time; CPU %.1f ms per token; %s)\n",
                seconds(t0) * 1000 / tokens, tokens, (bench::cpuSeconds() - cpu0) * 1000 / tokens,
                loadAverage().c_str());
    std::printf("peak RSS: %.0f MiB\n", bench::peakRssMiB());
    // Last, so that its buffers do not count towards the peak RSS above.
    std::fflush(stdout);

    if (floorLayers > 0) {
        const auto& dims = model.dimensions();
        const double floor = gemmFloorSeconds(dims, floorLayers, wallSeconds);
        std::printf("GEMM floor: %.2f s (OpenBLAS sgemm with its %d threads, the products of one window, %d "
                    "of %d layers timed; %s)\n",
                    floor, matmul::blasThreads(), floorLayers, dims.audioLayers, loadAverage().c_str());
        // The same on one thread, in that thread's CPU time, shared over the threads: what the products
        // cost on an idle machine with perfect scaling, comparable with the encoder's CPU time per thread.
        const int blasThreads = matmul::blasThreads();
        matmul::setBlasThreads(1);
        const double cpu = gemmFloorSeconds(dims, floorLayers, threadCpuSeconds);
        std::printf("GEMM floor, CPU time of single-threaded sgemm / %d threads: %.2f s (%s)\n", threads,
                    cpu / threads, loadAverage().c_str());
        // Shared out over the threads as the encoder does: the same products with the threads competing
        // for cache and memory, in CPU time per thread.
        const double shared = gemmFloorSeconds(dims, floorLayers, bench::cpuSeconds, &ThreadPool::shared());
        matmul::setBlasThreads(blasThreads);
        std::printf(
            "GEMM floor, single-threaded sgemm on each of %d threads, CPU time per thread: %.2f s (%s)\n",
            threads, shared / threads, loadAverage().c_str());
    }
    std::printf("on a shared machine the wall times are upper bounds; CPU time per thread estimates an idle "
                "machine\n");
    return 0;
}
