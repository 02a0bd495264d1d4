#pragma once

#include "UI/HUDViewState.h"
#include "UI/MainPage.h"
#include "UI/MenuPanelState.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace kelvo {

class HUDController;
class MainWindow;
class PermissionsManager;
class PermissionsProbe;
class SettingsLauncher;
class X11Platform;
class SettingsStore;
class TaskbarPolicy;
class TranscriptHistory;
class TrayPanel;
class UserDefaults;

// The running application: the tray icon with its panel and small context menu, the main window,
// the recording pop-up and the taskbar policy, all fed from the settings and the history, and the
// launch sequence that ties them together.
class KelvoApp : public QObject {
    Q_OBJECT
public:
    explicit KelvoApp(QObject* parent = nullptr);
    ~KelvoApp() override;

    // Runs the launch sequence: pop-up, taskbar policy, tray icon, first-run check.
    void start();

    // Shows the main window on `page` (Home, or Permissions while something is missing, when not
    // given) and brings it to the front.
    void openMain(std::optional<MainPage> page = std::nullopt);
    // Another launch of the app asked for the window.
    void handleReopen();

    // Milliseconds from process start to the tray icon being shown (for the idle figures).
    qint64 trayShownAfterMs() const { return m_trayShownAfterMs; }

private:
    MenuPanelState panelState() const;
    HUDViewState hudState() const;
    void refreshPanel();
    void refreshHUD();
    void refreshTrayIcon();
    void runFirstRunCheck();
    bool permissionsMissing() const;
    void setPage(MainPage page);

    UserDefaults& m_defaults;
    std::unique_ptr<X11Platform> m_platform;
    std::unique_ptr<PermissionsProbe> m_permissionsProbe;
    std::unique_ptr<SettingsLauncher> m_settingsLauncher;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TranscriptHistory> m_history;
    std::unique_ptr<TaskbarPolicy> m_taskbar;
    std::unique_ptr<HUDController> m_hud;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayPanel> m_panel;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    MainPage m_page = MainPage::home;
    HUDPhase m_phase = HUDPhase::idle;
    qint64 m_trayShownAfterMs = -1;
};

} // namespace kelvo
