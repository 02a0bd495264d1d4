/*
 * Assembles the backends the application state works with. make() first gives the key store its
 * keyring, then takes the session-dependent services from the platform object and creates the
 * others itself. The returned PlatformServices owns what was made, while the dock policy, the
 * network manager, the speech models and the transcribers stay with the caller and are passed on
 * by reference or pointer. Two small local classes fill the remaining gaps: one asks for files
 * with the desktop's dialog, the other forwards dock decisions.
 */
#include "App/AppServices.h"

#include "AI/AICleanupService.h"
#include "AppState/AICleanupEngine.h"
#include "AppState/AudioFileMediaDecoder.h"
#include "AppState/CloudTranscriberEngine.h"
#include "AppState/CueSoundPlayer.h"
#include "AppState/KeyStoreCloudAccess.h"
#include "AppState/ParakeetTranscriberEngine.h"
#include "AppState/SpeechServerTranscriberEngine.h"
#include "AppState/SystemClock.h"
#include "AppState/WhisperTranscriberEngine.h"
#include "Hotkey/KeyEventSource.h"
#include "Injection/KeyInjector.h"
#include "Injection/Pasteboard.h"
#include "Injection/SelectionReader.h"
#include "Injection/Workspace.h"
#include "Permissions/LoginItem.h"
#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"
#include "Platform/Desktop/LibsecretKeyring.h"
#include "Platform/Platform.h"
#include "Platform/Pulse/PulseAudioInput.h"
#include "Platform/Pulse/PulseAudioOutput.h"
#include "Storage/KeychainStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

namespace kelvo {

namespace {

// Chooses an audio or video file with the desktop's file dialog.
class DialogFilePicker final : public FilePicker {
public:
    // Blocks in the dialog until the user decides. A cancelled dialog returns an empty path, which
    // becomes nullopt here so that callers have one clear sign for "nothing chosen".
    std::optional<QString> chooseMediaFile() override {
        const QString start = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        const QString path = QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("Transcribe Audio File"), start,
            QStringLiteral(
                "Audio and video files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.wma *.aiff "
                "*.aif *.caf *.mp4 *.m4v *.mov *.mkv *.webm *.avi);;All files (*)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

    // Follows the same pattern as chooseMediaFile() but starts in the download folder. The filter
    // goes by file name, and "All files" lets the user pick anything, so a returned path says
    // nothing about the content.
    std::optional<QString> chooseModelFile() override {
        const QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const QString path =
            QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import Speech Model File"), start,
                                         QStringLiteral("Speech model files (*.bin);;All files (*)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};

// Hands the taskbar decisions to the app's own policy object, which outlives the state.
class ForwardingDockPolicy final : public DockPolicy {
public:
    // The services hold their dock policy in a unique_ptr and would delete it. This thin object
    // can be owned and deleted in that way, while the real policy stays with the app.
    explicit ForwardingDockPolicy(DockPolicy& target) : m_target(target) {}
    void applyDockPolicy(bool showDockIcon) override { m_target.applyDockPolicy(showDockIcon); }
    void applyDockIcon() override { m_target.applyDockIcon(); }

private:
    DockPolicy& m_target;
};

} // namespace

PlatformServices AppServices::make(Platform& platform, DockPolicy& dock, QNetworkAccessManager& network,
                                   SpeechModels& parakeetModels, BatchTranscriber& parakeet,
                                   WhisperTranscriber& whisper) {
    PlatformServices services;
    // The key store may keep the secrets in the desktop keyring when the user chose so.
    KeychainStore::Environment keys;
    // The environment is set through a static call and not handed to a service, so it goes in
    // before the services are created; none of them can then meet the key store without its
    // keyring.
    keys.keyring = std::make_shared<LibsecretKeyring>();
    KeychainStore::setEnvironment(keys);
    services.audioInput = std::make_shared<PulseAudioInput>();
    services.keySource = platform.makeKeySource();
    services.pasteboard = platform.makePasteboard();
    services.keyInjector = platform.makeKeyInjector();
    services.selectionReader = platform.makeSelectionReader();
    services.workspace = platform.makeWorkspace();
    services.permissionsProbe = platform.makePermissionsProbe();
    services.settingsLauncher = platform.makeSettingsLauncher();
    services.loginItem = platform.makeLoginItem();
    services.dockPolicy = std::make_unique<ForwardingDockPolicy>(dock);
    // Without a sound server the refusal alert falls back to the X bell.
    services.sounds =
        std::make_unique<CueSoundPlayer>(std::make_unique<PulseAudioOutput>(), [] { QApplication::beep(); });
    services.clock = std::make_unique<SystemClock>();
    // The engines belong to the returned services, but the transcribers and the network manager
    // they receive do not: destroying an engine leaves those objects to the caller.
    services.parakeet = std::make_unique<ParakeetTranscriberEngine>(parakeetModels, parakeet);
    services.whisper = std::make_unique<WhisperTranscriberEngine>(whisper, &network);
    services.cloud = std::make_unique<CloudTranscriberEngine>(&network);
    services.speechServer = std::make_unique<SpeechServerTranscriberEngine>(&network);
    services.cleanup =
        std::make_unique<AICleanupEngine>(AICleanupService(AICleanupService::standardEnvironment(&network)));
    services.cloudAccess = std::make_unique<KeyStoreCloudAccess>();
    services.mediaDecoder = std::make_unique<AudioFileMediaDecoder>();
    services.filePicker = std::make_unique<DialogFilePicker>();
    return services;
}

} // namespace kelvo
