#pragma once

#include "AppState/AppState.h"
#include "Audio/AudioRecorder.h"
#include "Audio/FakeAudioInput.h"
#include "FakeServices.h"
#include "Hotkey/FakeKeyEventSource.h"
#include "Hotkey/TriggerMonitor.h"
#include "Injection/fakes/FakeKeyInjector.h"
#include "Injection/fakes/FakePasteboard.h"
#include "Injection/fakes/FakeSelectionReader.h"
#include "Injection/fakes/FakeWorkspace.h"
#include "Models/HUDStyle.h"
#include "Models/NetworkPolicy.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakeDockPolicy.h"
#include "Permissions/fakes/FakeLoginItem.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "Text/FakeSpellChecker.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kelvo {
inline void PrintTo(const DictationPhase& p, std::ostream* os) {
    static const char* names[] = {"idle", "recording", "transcribing", "cleaning", "error"};
    *os << names[static_cast<int>(p.kind())];
    if (p.isError())
        *os << "(\"" << p.message().toStdString() << "\")";
}
} // namespace kelvo

namespace kelvo::test {

// Builds one AppState over fakes: microphone and input control granted, the Parakeet model
// loaded, sounds on, history on. Tests reach every fake through the raw pointers kept here.
// Each test has its own settings and history files (kept across build() calls within the test),
// so nothing one test stores reaches the next when the cases run in one process.
class AppStateFixture : public ::testing::Test {
public: // table-driven cases arrange the fakes through a reference to the fixture
    void SetUp() override { build(); }
    // The airgap switch is process-wide: a case that turned it on must not leave it on for the
    // cases after it in the same process.
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    // Constructs the state; `beforeBootstrap` may adjust the fakes first.
    void build(const std::function<void()>& beforeBootstrap = {}, bool runBootstrap = true) {
        state.reset();
        if (!defaults) {
            ASSERT_TRUE(dataDir.isValid());
            defaults = std::make_unique<UserDefaults>(dataDir.filePath(QStringLiteral("defaults.json")));
        }
        PlatformServices services;
        services.defaults = defaults.get();
        services.historyFilePath = dataDir.filePath(QStringLiteral("history.json"));
        auto audioInput = std::make_shared<FakeAudioInput>(AudioStreamFormat{16000, 1});
        audio = audioInput.get();
        services.audioInput = audioInput;
        services.keySource = own(keySource);
        services.pasteboard = own(pasteboard);
        services.keyInjector = own(keys);
        services.selectionReader = own(selection);
        services.workspace = own(workspace);
        services.permissionsProbe = own(probe);
        services.settingsLauncher = own(launcher);
        services.loginItem = own(loginItem);
        services.dockPolicy = own(dockPolicy);
        services.sounds = own(sounds);
        services.spellChecker = own(spellChecker);
        services.clock = own(clock);
        services.parakeet = own(parakeet);
        services.whisper = own(whisper);
        services.cloud = own(cloud);
        services.speechServer = own(server);
        services.cleanup = own(cleanup);
        services.cloudAccess = own(access);
        services.mediaDecoder = own(decoder);
        services.filePicker = own(picker);
        workspace->setFrontmost(
            RunningApplication{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")});
        access->anthropic = QStringLiteral("sk-ant-test");
        if (beforeBootstrap)
            beforeBootstrap();
        if (adjustServices)
            adjustServices(services);
        state = std::make_unique<AppState>(std::move(services));
        if (runBootstrap)
            state->bootstrap();
    }

    template <typename T>
    std::unique_ptr<T> own(T*& raw) {
        auto owned = std::make_unique<T>();
        raw = owned.get();
        return owned;
    }

    SettingsStore& settings() { return state->settings(); }

    void select(const QUuid& modeID) { settings().selectMode(modeID); }

    Mode addMode(const std::function<void(Mode&)>& edit) {
        Mode mode = Mode::builtins().front();
        mode.id = QUuid::createUuid();
        mode.name = QStringLiteral("Custom");
        edit(mode);
        settings().upsert(mode);
        settings().selectMode(mode.id);
        return mode;
    }

    // One second of quiet "speech" at 16 kHz.
    void speak(std::size_t samples = 16000) { audio->push(std::vector<float>(samples, 0.05f)); }

    // A whole dictation: start, some audio, stop, with the engine answering `transcript`.
    void dictate(const QString& transcript) {
        parakeet->answers.push(TextResult::success(transcript));
        state->startDictation();
        speak();
        state->stopDictation();
    }

    // Runs the paste timeline and any queued main-thread work.
    void settle() {
        QCoreApplication::processEvents();
        clock->advance(std::chrono::seconds(2));
        QCoreApplication::processEvents();
    }

    int pastes() const {
        int n = 0;
        for (const auto& post : keys->posts())
            n += post.key == FakeKeyInjector::Key::Paste ? 1 : 0;
        return n;
    }

    int backspaces() const {
        int n = 0;
        for (const auto& post : keys->posts())
            n += post.key == FakeKeyInjector::Key::Backspace ? post.count : 0;
        return n;
    }

    // Lets a test put real services in place of fakes before the state is built.
    std::function<void(PlatformServices&)> adjustServices;

    QTemporaryDir dataDir;
    std::unique_ptr<UserDefaults> defaults;

    FakeAudioInput* audio = nullptr;
    FakeKeyEventSource* keySource = nullptr;
    FakePasteboard* pasteboard = nullptr;
    FakeKeyInjector* keys = nullptr;
    FakeSelectionReader* selection = nullptr;
    FakeWorkspace* workspace = nullptr;
    FakePermissionsProbe* probe = nullptr;
    FakeSettingsLauncher* launcher = nullptr;
    FakeLoginItem* loginItem = nullptr;
    FakeDockPolicy* dockPolicy = nullptr;
    FakeSounds* sounds = nullptr;
    FakeSpellChecker* spellChecker = nullptr;
    ManualClock* clock = nullptr;
    FakeParakeet* parakeet = nullptr;
    FakeWhisper* whisper = nullptr;
    FakeCloud* cloud = nullptr;
    FakeSpeechServer* server = nullptr;
    FakeCleanup* cleanup = nullptr;
    FakeCloudAccess* access = nullptr;
    FakeMediaDecoder* decoder = nullptr;
    FakeFilePicker* picker = nullptr;
    std::unique_ptr<AppState> state;
};

} // namespace kelvo::test
