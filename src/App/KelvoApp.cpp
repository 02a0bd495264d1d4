#include "App/KelvoApp.h"

#include "App/TaskbarPolicy.h"
#include "App/TrayPanel.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"
#include "Platform/Pulse/PulseSourceProbe.h"
#include "Platform/X11/X11Platform.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "UI/HUDController.h"
#include "UI/Icons.h"
#include "UI/MainWindow.h"
#include "UI/MenuBarContent.h"
#include "UI/ShellRules.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kelvo {

namespace {
const QString hasSeenMainWindowKey = QStringLiteral("hasSeenMainWindow");

// Elapsed time since the process started, measured from the first call (made early in main()).
QElapsedTimer& processClock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

KelvoApp::KelvoApp(QObject* parent)
    : QObject(parent), m_defaults(UserDefaults::standard()), m_platform(std::make_unique<X11Platform>([] {
          return PulseSourceProbe::query().hasMicrophone ? MicrophoneStatus::authorized
                                                         : MicrophoneStatus::denied;
      })),
      m_permissionsProbe(m_platform->makePermissionsProbe()),
      m_settingsLauncher(m_platform->makeSettingsLauncher()),
      m_permissions(std::make_unique<PermissionsManager>(*m_permissionsProbe, *m_settingsLauncher)),
      m_settings(std::make_unique<SettingsStore>(m_defaults)),
      m_history(std::make_unique<TranscriptHistory>(TranscriptHistory::defaultMaxRecords)),
      m_taskbar(std::make_unique<TaskbarPolicy>()), m_hud(std::make_unique<HUDController>()),
      m_window(std::make_unique<MainWindow>()), m_panel(std::make_unique<TrayPanel>()) {
    processClock();
    m_taskbar->setMainWindow(m_window.get());
    m_taskbar->setRaiseHandler([this] {
        if (m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });

    // The main window.
    m_window->setOnboarded(m_settings->hasOnboarded());
    m_window->setPermissionsMissing(permissionsMissing());
    connect(m_window.get(), &MainWindow::pageChosen, this, [this](MainPage page) { m_page = page; });
    connect(m_window.get(), &MainWindow::onboardingFinished, this,
            [this] { m_settings->setHasOnboarded(true); });
    connect(m_window.get(), &MainWindow::splitViewShown, this, [this] {
        if (permissionsMissing())
            setPage(MainPage::permissions);
    });
    connect(m_settings.get(), &SettingsStore::hasOnboardedChanged, this,
            [this] { m_window->setOnboarded(m_settings->hasOnboarded()); });

    // The tray panel.
    MenuBarContent& content = m_panel->content();
    connect(&content, &MenuBarContent::openMainRequested, this, [this] {
        m_panel->hide();
        openMain();
    });
    connect(&content, &MenuBarContent::seeAllRequested, this, [this] {
        m_panel->hide();
        openMain(MainPage::history);
    });
    connect(&content, &MenuBarContent::modeSelected, this,
            [this](const QUuid& id) { m_settings->selectMode(id); });
    connect(&content, &MenuBarContent::copyRequested, this, [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    connect(&content, &MenuBarContent::transcribeFileRequested, this, [this] {
        m_panel->hide();
        openMain(MainPage::home);
    });
    connect(&content, &MenuBarContent::showInTaskbarToggled, this, [this](bool on) {
        m_settings->setShowDockIcon(on);
        m_taskbar->applyDockPolicy(on);
    });
    connect(&content, &MenuBarContent::quitRequested, qApp, &QApplication::quit);

    for (auto signal : {&SettingsStore::modesChanged, &SettingsStore::selectedModeIDChanged,
                        &SettingsStore::triggerChanged, &SettingsStore::showDockIconChanged})
        connect(m_settings.get(), signal, this, &KelvoApp::refreshPanel);
    connect(m_history.get(), &TranscriptHistory::recordsChanged, this, &KelvoApp::refreshPanel);
    auto permissionsChanged = [this] {
        m_window->setPermissionsMissing(permissionsMissing());
        refreshPanel();
    };
    connect(m_permissions.get(), &PermissionsManager::microphoneStatusChanged, this, permissionsChanged);
    connect(m_permissions.get(), &PermissionsManager::accessibilityTrustedChanged, this, permissionsChanged);
    for (auto signal : {&SettingsStore::hudStyleChanged, &SettingsStore::hudPositionChanged})
        connect(m_settings.get(), signal, this, &KelvoApp::refreshHUD);
}

KelvoApp::~KelvoApp() = default;

void KelvoApp::start() {
    // The recording pop-up, fed once now and on every change after.
    m_hud->setErrorResetHandler([this] {
        m_phase = HUDPhase::idle;
        refreshHUD();
        refreshPanel();
        refreshTrayIcon();
    });
    refreshHUD();

    // Taskbar entry and window icon.
    if (!m_settings->showDockIcon())
        m_taskbar->applyDockPolicy(false);
    m_taskbar->applyDockIcon();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // Coming back from the desktop's settings: pick up what was granted meanwhile.
        m_permissions->refresh();
        if (!permissionsMissing() && m_page == MainPage::permissions)
            setPage(MainPage::home);
        m_taskbar->applyDockIcon();
    });

    // The tray icon: left click opens the panel; the context menu offers Open and Quit.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(QStringLiteral("Open Voxtrel…"), this, [this] { openMain(); });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setToolTip(QStringLiteral("Voxtrel"));
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    refreshPanel();
                    m_panel->toggle(m_tray->geometry());
                }
            });
    refreshTrayIcon();
    refreshPanel();
    m_tray->show();
    m_trayShownAfterMs = processClock().elapsed();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("Voxtrel: no system tray found — the main window is shown instead; closing it keeps Voxtrel "
                 "running (start it again to reopen the window).");

    runFirstRunCheck();
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_window->isVisible())
        openMain();
}

bool KelvoApp::permissionsMissing() const {
    return ShellRules::permissionsMissing(m_permissions->microphoneStatus() == MicrophoneStatus::authorized,
                                          m_permissions->accessibilityTrusted());
}

void KelvoApp::runFirstRunCheck() {
    const bool seen = m_defaults.boolValue(hasSeenMainWindowKey).value_or(false);
    const bool microphone = m_permissions->microphoneStatus() == MicrophoneStatus::authorized;
    const bool input = m_permissions->accessibilityTrusted();
    const ShellRules::FirstRunDecision decision = ShellRules::firstRun(seen, microphone, input, m_page);
    if (decision.markSeen && !m_defaults.setBool(hasSeenMainWindowKey, true))
        qWarning("Voxtrel: could not save the first-run flag to the settings file.");
    if (decision.switchTo)
        setPage(*decision.switchTo);
    if (decision.open)
        openMain(m_page);
}

void KelvoApp::setPage(MainPage page) {
    m_page = page;
    m_window->setPage(page);
}

void KelvoApp::openMain(std::optional<MainPage> page) {
    const bool microphone = m_permissions->microphoneStatus() == MicrophoneStatus::authorized;
    setPage(page.value_or(ShellRules::openMainPage(microphone, m_permissions->accessibilityTrusted())));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KelvoApp::handleReopen() {
    openMain(m_page);
}

MenuPanelState KelvoApp::panelState() const {
    MenuPanelState s;
    s.modelReady = false;
    s.permissionsMissing = permissionsMissing();
    for (const Mode& mode : m_settings->modes())
        s.modes.push_back({mode.id, mode.name});
    const Mode selected = m_settings->selectedMode();
    s.selectedModeID = selected.id;
    s.selectedModeSummary = selected.summary();
    s.phase = m_phase;
    s.shortcut = m_settings->trigger().displayText();
    s.recent = ShellRules::recentTexts(m_history->records());
    s.showInTaskbar = m_settings->showDockIcon();
    return s;
}

HUDViewState KelvoApp::hudState() const {
    HUDViewState s;
    s.phase = m_phase;
    s.style = m_settings->hudStyle();
    s.position = m_settings->hudPosition();
    return s;
}

void KelvoApp::refreshPanel() {
    m_panel->content().setState(panelState());
}
void KelvoApp::refreshHUD() {
    m_hud->setState(hudState());
}

void KelvoApp::refreshTrayIcon() {
    if (!m_tray)
        return;
    // The mark in the panel's text colour, red while recording.
    const QColor color = m_phase == HUDPhase::recording ? QColor(230, 57, 50) : QColor(0xe8, 0xe8, 0xea);
    m_tray->setIcon(Icons::trayIcon(color));
}

} // namespace kelvo
