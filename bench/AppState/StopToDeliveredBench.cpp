// Time from the second press of the shortcut (stopDictation) to the delivered text, for dictations
// of 5 s and 60 s in the "As spoken" mode, with the Parakeet engine running a random-weight model of
// the real size (8-bit weights, as the app caches them). Everything around the engine is the real
// controller over the in-memory services of the unit tests, and the engine's live transcription:
// the recording is fed in 100 ms pieces at the pace of speech (or faster with --speed) while the
// engine encodes it, as it does while a user speaks; --whole transcribes the finished clip instead
// (the path without live encoding). --preview turns the full pop-up's live preview on. The model
// file is made once and kept in the temp folder. Beside each figure: load average and CPU time per
// thread.
//
//   bench_stop_to_delivered [--seconds 5,60] [--runs N] [--speed X] [--whole] [--preview]
#include "AppState/AppState.h"
#include "AppState/FakeServices.h"
#include "AppState/FutureWait.h"
#include "AppState/ParakeetLiveTranscriptionSession.h"
#include "Audio/AudioRecorder.h"
#include "Audio/FakeAudioInput.h"
#include "Hotkey/FakeKeyEventSource.h"
#include "Inference/GgmlType.h"
#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Injection/fakes/FakeKeyInjector.h"
#include "Injection/fakes/FakePasteboard.h"
#include "Injection/fakes/FakeSelectionReader.h"
#include "Injection/fakes/FakeWorkspace.h"
#include "Models/HUDStyle.h"
#include "Permissions/fakes/FakeDockPolicy.h"
#include "Permissions/fakes/FakeLoginItem.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Storage/SettingsStore.h"
#include "Transcription/LiveTranscription.h"
#include "support/ParakeetModelWriter.h"
#include "support/ProcessFigures.h"
#include "support/ThreadTimes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

using namespace kelvo;

namespace {

// The Parakeet recogniser on its own serial worker, doing what the batch transcriber does for the
// app (whose model store would insist on the downloaded file), live transcriptions included.
class RecognizerEngine final : public ParakeetEngine {
public:
    explicit RecognizerEngine(std::shared_ptr<const ParakeetModel> model)
        : m_recognizer(std::make_shared<const ParakeetRecognizer>(std::move(model))) {
        m_worker.setMaxThreadCount(1);
    }
    QCoro::Task<TextResult> load() override { co_return TextResult::success(QString()); }
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> hint,
                                       CancellationToken::Ptr) override {
        const std::string language = hint.value_or(QString()).toStdString();
        QFuture<QString> heard = QtConcurrent::run(&m_worker, [this, s = std::move(samples), language] {
            QElapsedTimer timer;
            timer.start();
            const auto result = m_recognizer->transcribe(s.data(), static_cast<int64_t>(s.size()), language);
            lastEngineMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            return QString::fromStdString(result.text).trimmed();
        });
        co_await waitUntilFinished(heard);
        co_return TextResult::success(heard.result());
    }
    std::shared_ptr<ParakeetLiveSession> startLive(std::optional<QString> hint) override {
        if (!live)
            return nullptr;
        return std::make_shared<ParakeetLiveTranscriptionSession>(std::make_unique<LiveTranscription>(
            m_recognizer, &m_worker, ParakeetChunking::dictation(), hint.value_or(QString()).toStdString()));
    }

    bool live = true;
    std::atomic<double> lastEngineMs{0};

private:
    std::shared_ptr<const ParakeetRecognizer> m_recognizer;
    QThreadPool m_worker;
};

template <typename T>
std::unique_ptr<T> make(T*& raw) {
    auto owned = std::make_unique<T>();
    raw = owned.get();
    return owned;
}

// Speech-like audio: a gliding voiced sound with a syllable-rate envelope and some noise.
std::vector<float> speechLike(double seconds) {
    std::vector<float> clip(static_cast<size_t>(seconds * 16000));
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0;
    for (std::size_t i = 0; i < clip.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.4 * t)) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
        clip[i] =
            static_cast<float>(envelope * 0.2 *
                               (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase))) +
            noise(rng);
    }
    return clip;
}

std::vector<double> numbers(const char* list) {
    std::vector<double> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (std::atof(item.c_str()) > 0)
            out.push_back(std::atof(item.c_str()));
    return out;
}

bool makeModel(const std::string& path) {
    return bench::writeFileInChild(path, [](const std::string& file) {
        test::ParakeetModelWriter writer;
        writer.config = test::ParakeetModelWriter::real();
        writer.matrixType = GgmlType::Q8_0;
        writer.write(file);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    double speed = 1.0;
    bool whole = false, preview = false;
    std::vector<double> lengths = {5, 60};
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--speed") && hasValue)
            speed = std::max(0.1, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && hasValue)
            lengths = numbers(argv[++i]);
        else if (!std::strcmp(argv[i], "--whole"))
            whole = true;
        else if (!std::strcmp(argv[i], "--preview"))
            preview = true;
    }

    // Settings and history go to a scratch folder, never the user's own.
    const auto scratch = std::filesystem::temp_directory_path() / "kelvo-bench-appstate";
    std::filesystem::create_directories(scratch);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        setenv(var, (scratch / var).c_str(), 1);

    const auto benchDir = std::filesystem::temp_directory_path() / "kelvo-bench";
    std::filesystem::create_directories(benchDir);
    const std::string modelPath = (benchDir / "parakeet-real-random-q8_0.bin").string();
    if (!makeModel(modelPath))
        return 1;
    const auto model = ParakeetModel::load(modelPath);
    std::printf("model: %.0f MiB of 8-bit weights; %s; recording fed at %.1f× the pace of speech%s\n",
                static_cast<double>(model->weightBytes()) / (1024.0 * 1024.0),
                whole ? "whole clip transcribed at the stop" : "encoded while recorded", speed,
                preview ? ", live preview on" : "");

    PlatformServices services;
    auto input = std::make_shared<FakeAudioInput>(AudioStreamFormat{16000, 1});
    FakeAudioInput* audio = input.get();
    services.audioInput = input;
    FakeKeyEventSource* keySource;
    FakePasteboard* pasteboard;
    FakeKeyInjector* keys;
    FakeSelectionReader* selection;
    FakeWorkspace* workspace;
    FakePermissionsProbe* probe;
    FakeSettingsLauncher* launcher;
    FakeLoginItem* loginItem;
    FakeDockPolicy* dock;
    test::FakeSounds* sounds;
    test::ManualClock* clock;
    test::FakeWhisper* whisper;
    test::FakeCloud* cloud;
    test::FakeCleanup* cleanup;
    test::FakeCloudAccess* access;
    test::FakeMediaDecoder* decoder;
    services.keySource = make(keySource);
    services.pasteboard = make(pasteboard);
    services.keyInjector = make(keys);
    services.selectionReader = make(selection);
    services.workspace = make(workspace);
    services.permissionsProbe = make(probe);
    services.settingsLauncher = make(launcher);
    services.loginItem = make(loginItem);
    services.dockPolicy = make(dock);
    services.sounds = make(sounds);
    services.clock = make(clock);
    services.whisper = make(whisper);
    services.cloud = make(cloud);
    services.cleanup = make(cleanup);
    services.cloudAccess = make(access);
    services.mediaDecoder = make(decoder);
    auto engine = std::make_unique<RecognizerEngine>(model);
    RecognizerEngine* engineView = engine.get();
    engineView->live = !whole;
    services.parakeet = std::move(engine);

    AppState state(std::move(services));
    state.bootstrap();
    state.settings().selectMode(Mode::asSpokenID());
    state.settings().setHudStyle(preview ? HUDStyle::full : HUDStyle::compact);

    // Sleep until events arrive (the timer wakes the loop now and then) rather than polling:
    // processEvents with a time limit returns at once when nothing is pending, and a polling main
    // thread would take a core from the engine on a small machine.
    QTimer wake;
    wake.start(20);
    const auto waitUntil = [](const QElapsedTimer& timer, qint64 ms) {
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };

    for (const double seconds : lengths) {
        const std::vector<float> clip = speechLike(seconds);
        {
            // The engine alone on the finished clip: what the stop would cost without live encoding.
            const ParakeetRecognizer recognizer(model);
            QElapsedTimer timer;
            timer.start();
            const auto heard = recognizer.transcribe(clip.data(), static_cast<int64_t>(clip.size()));
            std::printf("%.0f s clip, engine alone on the finished clip: %.0f ms (%zu tokens of random text; "
                        "load %.2f)\n",
                        seconds, static_cast<double>(timer.nsecsElapsed()) / 1e6, heard.tokens.size(),
                        bench::loadAverage());
        }
        std::vector<double> times;
        for (int run = 0; run <= runs; ++run) { // run 0 warms caches and is not counted
            state.startDictation();
            if (!state.phase().isRecording()) {
                std::fprintf(stderr, "the dictation did not start: %s\n",
                             qPrintable(state.lastError().value_or(QString())));
                return 1;
            }
            // The recording, 100 ms at a time at the chosen pace; the controller's clock moves with it.
            QElapsedTimer recording;
            recording.start();
            const std::size_t piece = 1600;
            for (std::size_t at = 0; at < clip.size(); at += piece) {
                const std::size_t end = std::min(clip.size(), at + piece);
                audio->push(std::vector<float>(clip.begin() + static_cast<std::ptrdiff_t>(at),
                                               clip.begin() + static_cast<std::ptrdiff_t>(end)));
                clock->advance(std::chrono::milliseconds(100));
                waitUntil(recording, static_cast<qint64>(static_cast<double>(end) / 16.0 / speed));
            }
            const double cpuBefore = bench::cpuSeconds();
            const auto threadsBefore = bench::threadTimes();
            QElapsedTimer timer;
            timer.start();
            state.stopDictation();
            while (!state.phase().isIdle() && !state.phase().isError())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (state.phase().isError()) {
                std::fprintf(stderr, "the dictation failed: %s\n", qPrintable(state.phase().message()));
                return 1;
            }
            if (run > 0)
                times.push_back(ms);
            std::printf("%.0f s clip, run %d: stop → delivered %.0f ms (CPU %.0f ms; load %.2f; %s)\n",
                        seconds, run, ms, (bench::cpuSeconds() - cpuBefore) * 1000, bench::loadAverage(),
                        bench::threadTimesLine(threadsBefore).c_str());
            std::fflush(stdout);
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "stop → delivered, %.0f s dictation, As spoken, Parakeet (real size, 8-bit), %s: median %.0f "
            "ms, best %.0f ms, worst %.0f ms over %zu runs (goal ≤ %d ms); load %.2f; peak RSS %.0f "
            "MiB\n%s\n",
            seconds, whole ? "whole clip" : "live", times[times.size() / 2], times.front(), times.back(),
            times.size(), seconds <= 5 ? 300 : 400, bench::loadAverage(), bench::peakRssMiB(),
            bench::threadTimesLine().c_str());
        std::fflush(stdout);
    }
    return 0;
}
