// Figures for the audio path: the cost of the capture step per 10 ms buffer (level, conversion to
// 16 kHz mono, append under the lock) and the speed of decoding a 60-second media file.
#include "Audio/AudioFileDecoder.h"
#include "Audio/AudioRecorder.h"
#include "Audio/FakeAudioInput.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Measures two separate costs with Google Benchmark: pushing ready-made buffers through a started
// recorder, and decoding whole media files. The capture benchmark builds its recorder and tone
// buffer before the timed loop, so only the pushes count. The decoding benchmarks get their input
// from ffmpeg, which writes each file into one shared temporary folder before timing starts. A
// setup failure marks that benchmark as skipped, and the others still run.
void captureStep(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    auto input = std::make_shared<kelvo::FakeAudioInput>(kelvo::AudioStreamFormat{rate, channels});
    kelvo::AudioRecorder recorder(input);
    if (!recorder.start()) {
        state.SkipWithError("recorder did not start");
        return;
    }
    // 10 ms of a speech-like mix of tones.
    const std::size_t frames = static_cast<std::size_t>(rate / 100);
    // Samples are interleaved: 48000 Hz stereo gives 480 frames and 960 floats, 44100 Hz mono
    // gives 441.
    std::vector<float> buffer(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                          0.1 * std::sin(2 * std::numbers::pi * 1800 * t));
        for (int c = 0; c < channels; ++c) {
            buffer[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
        }
    }
    std::size_t pushed = 0;
    for (auto _ : state) {
        input->push(buffer);
        // Keep the session at most ten minutes long, as a long dictation would be.
        if (++pushed % 60000 == 0) {
            // 60000 pushes of 10 ms make 600 s. The timer is paused so that handing over the
            // samples does not count as capture cost.
            state.PauseTiming();
            recorder.takeSamples();
            state.ResumeTiming();
        }
    }
    recorder.stop();
    state.SetLabel(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, 10 ms buffers");
}
// Each pair is sample rate, then channel count; 16000 Hz mono is the case that already has the
// target format.
BENCHMARK(captureStep)->Args({48000, 2})->Args({44100, 1})->Args({16000, 1})->Unit(benchmark::kMicrosecond);

QTemporaryDir* mediaDir() {
    // Static, so the folder is made on first use, shared by all formats and removed at program
    // exit.
    static QTemporaryDir dir;
    return &dir;
}

QString makeSixtySecondFile(const QString& name, const QStringList& codec) {
    const QString path = mediaDir()->filePath(name);
    // The library may call a benchmark function several times to settle its iteration count; a
    // file already made is reused.
    if (QFile::exists(path)) {
        return path;
    }
    QProcess ffmpeg;
    // The bar in the expression separates the channels, 220 Hz left and 230 Hz right. Codec
    // options must stand between the input and the output path to apply to the output.
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=0.3*sin(2*PI*220*t)+0.1*sin(2*PI*1800*t)|0.3*sin(2*PI*230*t):s=44100:d=60"} +
            codec + QStringList{path});
    ffmpeg.waitForFinished(120000);
    return ffmpeg.exitCode() == 0 ? path : QString();
}

void decodeSixtySeconds(benchmark::State& state, const char* name, QStringList codec) {
    const QString file = makeSixtySecondFile(QString::fromLatin1(name), codec);
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto decoded = kelvo::AudioFileDecoder::decode(file);
        samples = decoded.size();
        // Keeps the compiler from discarding a result that is otherwise barely used.
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetLabel(std::string(name) + ", 60 s 44.1 kHz stereo → " + std::to_string(samples) + " samples");
    // Seconds of audio decoded per second of wall time.
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// ffmpeg picks the container from the file name's extension, so name and codec must match.
BENCHMARK_CAPTURE(decodeSixtySeconds, mp3, "sixty.mp3", QStringList{"-c:a", "libmp3lame", "-b:a", "128k"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeSixtySeconds, m4a, "sixty.m4a", QStringList{"-c:a", "aac"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeSixtySeconds, wav, "sixty.wav", QStringList{"-c:a", "pcm_s16le"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv, so it must come before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
