#pragma once

#include "App/InstanceCommand.h"
#include "Permissions/SetupList.h"
#include "SetupCheck/SetupCheckFix.h"
#include "SetupCheck/SetupEnvironment.h"
#include "UI/Pages/ShortcutRecorder.h"
#include "UI/Popup/HUDViewState.h"
#include "UI/Shell/MainPage.h"
#include "UI/Shell/MenuPanelState.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QNetworkAccessManager;
class QSystemTrayIcon;

namespace kelvo {

class AppState;
class BatchTranscriber;
class SpeechModels;
class HUDController;
class MainWindow;
class SetupCheckWindow;
class Platform;
class TaskbarPolicy;
class TrayPanel;
class WhisperTranscriber;
class WordTrainer;

// The running application: builds the one application state over this desktop's services, and
// around it the tray icon with its panel and small context menu, the main window, the recording
// pop-up and the taskbar policy, all following the state's fields; runs the launch sequence.
class ListeningNotification;

class KelvoApp : public QObject {
    Q_OBJECT
public:
    explicit KelvoApp(QObject* parent = nullptr);
    ~KelvoApp() override;

    // The launch sequence: bootstrap the state, pop-up, taskbar policy, tray icon, first-run check.
    // `quietly` (started at login) leaves the window closed: only the tray icon appears, unless
    // there is no tray to show it in.
    enum class Start { normally, quietly };
    void start(Start how = Start::normally);

    // Shows the main window on `page` (when not given: Home, or Permissions while something is
    // missing) and brings it to the front.
    void openMain(std::optional<MainPage> page = std::nullopt);
    // Another launch of the app asked for the window.
    void handleReopen();
    // Opens "Check my setup" and runs it (unless a run is going).
    void openSetupCheck();

    // A request from the command line or the session bus, run at once.
    void runCommand(InstanceCommand command);
    // The same, and `done` hears how it went: a toggle that could not start a dictation says why
    // (within a few seconds), and the pop-up says it too.
    void runCommand(InstanceCommand command, std::function<void(const QString& problem)> done);
    // The request this process was started with: a dictation toggled while the on-device model is
    // still loading waits for it (at most startupWaitMs), so it starts once the app is ready.
    void runCommandWhenReady(InstanceCommand command);

    AppState& state() { return *m_state; }

private:
    MenuPanelState panelState() const;
    // What only the app knows for the list of what works on this desktop.
    SetupList::Facts setupFacts() const;
    HUDViewState hudState() const;
    void refreshPanel();
    void refreshHUD();
    void refreshTrayIcon();
    void runFirstRunCheck();
    bool permissionsMissing() const;
    void showMainWindow();
    void showOnboarding();
    void runSetupFix(SetupCheckFix::Action action);

    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<TaskbarPolicy> m_taskbar;
    std::unique_ptr<SpeechModels> m_parakeetModels;
    std::unique_ptr<BatchTranscriber> m_parakeet;
    std::unique_ptr<WhisperTranscriber> m_whisper;
    std::unique_ptr<AppState> m_state;
    // Shown while a recording that a bus command started runs.
    std::unique_ptr<ListeningNotification> m_listeningNotice;
    std::unique_ptr<WordTrainer> m_wordTrainer; // the "Teach a word" sheet's view of the state
    std::unique_ptr<HUDController> m_hud;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SetupCheckWindow> m_setupCheck;
    // What the setup report says about this machine and the backends in use.
    SetupEnvironment m_environment;
    std::unique_ptr<TrayPanel> m_panel;
    std::unique_ptr<QMenu> m_trayMenu;
    QAction* m_cancelAction = nullptr; // in the tray menu, shown while a dictation is busy
    std::unique_ptr<QSystemTrayIcon> m_tray;
    ShortcutRecorder::KeySource m_recorderKeys;
};

} // namespace kelvo
