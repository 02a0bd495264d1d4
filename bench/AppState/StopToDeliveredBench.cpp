// Time from the second press of the shortcut (stopDictation) to the delivered text, for a 5 s
// recording in the "As spoken" mode, with the Parakeet engine running a random-weight model of the
// real size (8-bit weights, as the app caches them). Everything around the engine is the real
// controller over the in-memory services of the unit tests. The model files are made once and kept
// in the temp folder.
//
//   bench_stop_to_delivered [--runs N]
#include "AppState/AppState.h"
#include "AppState/FakeServices.h"
#include "AppState/FutureWait.h"
#include "Audio/AudioRecorder.h"
#include "Audio/FakeAudioInput.h"
#include "Hotkey/FakeKeyEventSource.h"
#include "Inference/GgmlType.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Injection/fakes/FakeKeyInjector.h"
#include "Injection/fakes/FakePasteboard.h"
#include "Injection/fakes/FakeSelectionReader.h"
#include "Injection/fakes/FakeWorkspace.h"
#include "Permissions/fakes/FakeDockPolicy.h"
#include "Permissions/fakes/FakeLoginItem.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Storage/SettingsStore.h"
#include "support/ParakeetModelWriter.h"
#include "support/ProcessFigures.h"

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

using namespace kelvo;

namespace {

// The Parakeet recogniser on its own serial worker, doing what the batch transcriber does for the
// app (whose model store would insist on the downloaded file).
class RecognizerEngine final : public ParakeetEngine {
public:
    explicit RecognizerEngine(std::shared_ptr<const ParakeetModel> model) : m_recognizer(std::move(model)) {
        m_worker.setMaxThreadCount(1);
    }
    QCoro::Task<TextResult> load() override { co_return TextResult::success(QString()); }
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> hint,
                                       CancellationToken::Ptr) override {
        const std::string language = hint.value_or(QString()).toStdString();
        QFuture<QString> heard = QtConcurrent::run(&m_worker, [this, s = std::move(samples), language] {
            QElapsedTimer timer;
            timer.start();
            const auto result = m_recognizer.transcribe(s.data(), static_cast<int64_t>(s.size()), language);
            lastEngineMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            return QString::fromStdString(result.text).trimmed();
        });
        co_await waitUntilFinished(heard);
        co_return TextResult::success(heard.result());
    }

    std::atomic<double> lastEngineMs{0};

private:
    ParakeetRecognizer m_recognizer;
    QThreadPool m_worker;
};

template <typename T>
std::unique_ptr<T> make(T*& raw) {
    auto owned = std::make_unique<T>();
    raw = owned.get();
    return owned;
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
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    // Settings and history go to a scratch folder, never the user's own.
    const auto scratch = std::filesystem::temp_directory_path() / "kelvo-bench-appstate";
    std::filesystem::create_directories(scratch);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        setenv(var, (scratch / var).c_str(), 1);

    const std::string modelPath =
        (std::filesystem::temp_directory_path() / "kelvo-bench-parakeet-real-q8.bin").string();
    if (!makeModel(modelPath))
        return 1;
    const auto model = ParakeetModel::load(modelPath);
    std::printf("model: %.0f MiB of 8-bit weights\n",
                static_cast<double>(model->weightBytes()) / (1024.0 * 1024.0));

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
    services.parakeet = std::move(engine);

    AppState state(std::move(services));
    state.bootstrap();
    state.settings().selectMode(Mode::asSpokenID());

    // Five seconds of a voiced-sounding signal: a few harmonics with a slow envelope and some noise.
    std::vector<float> clip(5 * 16000);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t i = 0; i < clip.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
        clip[i] = static_cast<float>(envelope * 0.2 *
                                     (std::sin(2 * M_PI * 140 * t) + 0.5 * std::sin(2 * M_PI * 280 * t) +
                                      0.25 * std::sin(2 * M_PI * 420 * t))) +
                  noise(rng);
    }

    // The engine alone on the same clip, for comparison with the whole stop → delivered path.
    {
        const ParakeetRecognizer recognizer(model);
        QElapsedTimer timer;
        timer.start();
        const auto heard = recognizer.transcribe(clip.data(), static_cast<int64_t>(clip.size()));
        std::printf("engine alone: %.0f ms (%zu tokens of random text)\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6, heard.tokens.size());
    }

    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) { // run 0 warms caches and is not counted
        state.startDictation();
        if (!state.phase().isRecording()) {
            std::fprintf(stderr, "the dictation did not start: %s\n",
                         qPrintable(state.lastError().value_or(QString())));
            return 1;
        }
        audio->push(clip);
        QElapsedTimer timer;
        timer.start();
        state.stopDictation();
        // Sleep until events arrive (the timer wakes the loop now and then) rather than polling:
        // processEvents with a time limit returns at once when nothing is pending, and a polling
        // main thread would take a core from the engine on a small machine.
        QTimer wake;
        wake.start(20);
        while (!state.phase().isIdle() && !state.phase().isError())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (state.phase().isError()) {
            std::fprintf(stderr, "the dictation failed: %s\n", qPrintable(state.phase().message()));
            return 1;
        }
        if (run > 0)
            times.push_back(ms);
        std::printf("run %d: stop → delivered %.0f ms (engine on its worker %.0f ms)\n", run, ms,
                    engineView->lastEngineMs.load());
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "stop → delivered, 5 s clip, As spoken, Parakeet (real size, 8-bit): median %.0f ms, best %.0f ms, "
        "worst %.0f ms over %zu runs (goal ≤ 800 ms)\n",
        times[times.size() / 2], times.front(), times.back(), times.size());
    return 0;
}
