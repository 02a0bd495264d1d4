#pragma once

#include "AppState/CleanupEngine.h"
#include "AppState/Clock.h"
#include "AppState/CloudAccess.h"
#include "AppState/CloudEngine.h"
#include "AppState/FilePicker.h"
#include "AppState/MediaDecoder.h"
#include "AppState/ParakeetEngine.h"
#include "AppState/SoundPlayer.h"
#include "AppState/SpeechServerEngine.h"
#include "AppState/WhisperEngine.h"
#include "Audio/AudioInput.h"
#include "Hotkey/KeyEventSource.h"
#include "Injection/KeyInjector.h"
#include "Injection/Pasteboard.h"
#include "Injection/SelectionReader.h"
#include "Injection/Workspace.h"
#include "Permissions/DockPolicy.h"
#include "Permissions/LoginItem.h"
#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"
#include "Text/SpellChecker.h"

#include <QString>

#include <memory>

namespace kelvo {

class UserDefaults;

// Everything the application state needs from the machine it runs on, handed over once at
// construction. The app fills it with the Linux backends; tests fill it with fakes. AppState
// takes ownership of every service; `filePicker` may be left empty (choosing a file then does
// nothing).
struct PlatformServices {
    std::shared_ptr<AudioInput> audioInput;
    std::unique_ptr<KeyEventSource> keySource;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<KeyInjector> keyInjector;
    std::unique_ptr<SelectionReader> selectionReader;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<PermissionsProbe> permissionsProbe;
    std::unique_ptr<SettingsLauncher> settingsLauncher;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<DockPolicy> dockPolicy;
    std::unique_ptr<SoundPlayer> sounds;
    // English spell checker for the fuzzy fixes and word training; empty: the system's Hunspell.
    std::unique_ptr<SpellChecker> spellChecker;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<ParakeetEngine> parakeet;
    std::unique_ptr<WhisperEngine> whisper;
    std::unique_ptr<CloudEngine> cloud;
    // The user's own speech server; may be left empty where no mode uses one.
    std::unique_ptr<SpeechServerEngine> speechServer;
    std::unique_ptr<CleanupEngine> cleanup;
    std::unique_ptr<CloudAccess> cloudAccess;
    std::unique_ptr<MediaDecoder> mediaDecoder;
    std::unique_ptr<FilePicker> filePicker;

    // Where the user's data lives. Null / empty: the standard places (the process-wide settings
    // file and the history file in the data folder). Tests point each state at its own files.
    // The settings store is not owned and must outlive the state.
    UserDefaults* defaults = nullptr;
    QString historyFilePath;
};

} // namespace kelvo
