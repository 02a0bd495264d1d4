/*
 * Joins the one application state to the widgets that show it and to the clicks and commands that
 * change it. User actions become calls on the state or its settings; their change signals then
 * lead to refresh methods, which build a complete snapshot and hand it to the panel or the pop-up.
 * The constructor builds and connects everything except the tray icon and its menu, which start()
 * adds after it has bootstrapped the state. The handlers reach the state through m_state each time
 * they run, so the widgets that call back have to be gone before the state is.
 */
#include "App/KelvoApp.h"

#include "App/AppServices.h"
#include "App/ListeningNotification.h"
#include "App/TaskbarPolicy.h"
#include "App/TrayPanel.h"
#include "AppState/AppState.h"
#include "Hotkey/RecorderKeySource.h"
#include "Hotkey/TriggerMonitor.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/SetupList.h"
#include "Platform/Desktop/AccountName.h"
#include "Platform/Platform.h"
#include "Platform/X11/X11WindowState.h"
#include "SetupCheck/SetupCheckRunner.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/SpeechModels.h"
#include "Transcription/WhisperTranscriber.h"
#include "UI/Onboarding/AppStateWordTrainer.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Onboarding/SetupCheckWindow.h"
#include "UI/Onboarding/TrainWordSheet.h"
#include "UI/Pages/DictionaryPage.h"
#include "UI/Pages/GeneralPage.h"
#include "UI/Pages/HistoryPage.h"
#include "UI/Pages/HomePage.h"
#include "UI/Pages/KeysPage.h"
#include "UI/Pages/ModesPage.h"
#include "UI/Pages/PermissionsPage.h"
#include "UI/Pages/UsagePage.h"
#include "UI/Popup/HUDController.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/MenuBarContent.h"
#include "UI/Shell/ShellRules.h"
#include "UI/Style/Icons.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace kelvo {

namespace {

// This name is stored in the user's settings. Under another name the flag would read as false
// again, and someone who has long used the app would be taken through the first-run decision once
// more.
const QString hasSeenMainWindowKey = QStringLiteral("hasSeenMainWindow");

// The pages are listed in the same order on both sides.
MainPage toPage(SidebarPane pane) {
    // Neither cast is checked. A page added or moved in only one of the two enums still compiles,
    // but then opens a different page from the one chosen.
    return static_cast<MainPage>(static_cast<int>(pane));
}
SidebarPane toPane(MainPage page) {
    return static_cast<SidebarPane>(static_cast<int>(page));
}

// Reduces the state's phase to the value that both the panel and the pop-up show. The switch has
// no default, so a compiler that warns about unhandled enumerators points here when a kind is
// added; until it is handled, such a kind shows as idle.
HUDPhase toHUDPhase(const DictationPhase& phase) {
    switch (phase.kind()) {
    case DictationPhase::Kind::idle:
        return HUDPhase::idle;
    case DictationPhase::Kind::recording:
        return HUDPhase::recording;
    case DictationPhase::Kind::transcribing:
        return HUDPhase::transcribing;
    case DictationPhase::Kind::cleaning:
        return HUDPhase::cleaning;
    case DictationPhase::Kind::error:
        return HUDPhase::error;
    }
    return HUDPhase::idle;
}

// The class name of a backend, for the setup report ("X11KeyEventSource", …).
template <typename T>
QString backendName(const T* service) {
    // A backend may be absent on a desktop. The test has to come first because typeid on a
    // dereferenced null pointer to a polymorphic type throws std::bad_typeid.
    if (!service)
        return QStringLiteral("none");
    // The dereference matters: typeid of the object gives the concrete class behind the interface,
    // while typeid of the pointer would give the same static type on every desktop.
    const char* mangled = typeid(*service).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the raw symbol name is reported, which is harder to read but still
    // identifies the class.
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    // The demangler allocates its result with malloc, so it is released with free, not delete.
    // After a failure the pointer is null, which free accepts.
    std::free(plain);
    // Removes the namespace wherever it occurs in the name, so kelvo::X11KeyEventSource is
    // reported as X11KeyEventSource.
    return name.remove(QStringLiteral("kelvo::"));
}

} // namespace

// Members are initialised in the order the header declares them, whatever order is written here.
// The network access has to stay declared before the speech models, and these before the
// transcriber, because each is handed to the next as a raw pointer.
KelvoApp::KelvoApp(QObject* parent)
    : QObject(parent), m_platform(Platform::create()), m_network(std::make_unique<QNetworkAccessManager>()),
      m_taskbar(std::make_unique<TaskbarPolicy>()),
      m_parakeetModels(std::make_unique<SpeechModels>(m_network.get())),
      m_parakeet(std::make_unique<BatchTranscriber>(m_parakeetModels.get())),
      m_whisper(std::make_unique<WhisperTranscriber>(WhisperTranscriber::cachedModelSource())) {
    PlatformServices services =
        AppServices::make(*m_platform, *m_taskbar, *m_network, *m_parakeetModels, *m_parakeet, *m_whisper);
    m_environment = SetupEnvironment::fromSystem();
    // The backend names are collected now because the services are moved into the state a few
    // lines below; after that these pointers can no longer be relied on.
    m_environment.backends = {
        {QStringLiteral("Platform"), m_platform->name()},
        {QStringLiteral("Shortcut (key source)"), backendName(services.keySource.get())},
        {QStringLiteral("Typing (key injector)"), backendName(services.keyInjector.get())},
        {QStringLiteral("Focused app (workspace)"), backendName(services.workspace.get())},
        {QStringLiteral("Clipboard (pasteboard)"), backendName(services.pasteboard.get())},
        {QStringLiteral("Selection reader"), backendName(services.selectionReader.get())},
        {QStringLiteral("Microphone (audio input)"), backendName(services.audioInput.get())},
    };
    m_state = std::make_unique<AppState>(std::move(services));
    m_listeningNotice = std::make_unique<ListeningNotification>(QDBusConnection::sessionBus(),
                                                                [this] { m_state->stopDictation(); });
    m_hud = std::make_unique<HUDController>();
    m_window = std::make_unique<MainWindow>();
    m_panel = std::make_unique<TrayPanel>();
    AppState& state = *m_state;
    SettingsStore& settings = state.settings();

    m_taskbar->setMainWindow(m_window.get());
    // Raises only a window that is already visible, so this handler does not open one that the
    // user has closed.
    m_taskbar->setRaiseHandler([this] {
        if (m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });

    // The main window follows the state's page; the user's choice goes back to it.
    m_window->setOnboarded(settings.hasOnboarded());
    m_window->setPermissionsMissing(permissionsMissing());
    m_window->setPage(toPage(state.mainPane()));
    auto* modesPage = new ModesPage(settings);
    // The page does not switch the window itself. It changes the pane in the state, and the
    // mainPaneChanged connection below brings the window along, so the two stay in step.
    connect(modesPage, &ModesPage::openKeysRequested, this,
            [this] { m_state->setMainPane(SidebarPane::keys); });
    m_window->setPageWidget(MainPage::modes, modesPage);
    m_window->setPageWidget(MainPage::keys,
                            new KeysPage(settings, OneShotTimer::qtFactory(), nullptr, m_network.get()));
    m_wordTrainer = std::make_unique<AppStateWordTrainer>(state);
    auto* dictionaryPage = new DictionaryPage(settings);
    dictionaryPage->setTrainerFactory(
        [this](QWidget* page) -> QDialog* { return new TrainWordSheet(*m_wordTrainer, page); });
    m_window->setPageWidget(MainPage::dictionary, dictionaryPage);
    m_window->setPageWidget(MainPage::home, new HomePage(state));
    connect(m_window.get(), &MainWindow::pageChosen, this,
            [this](MainPage page) { m_state->setMainPane(toPane(page)); });
    connect(m_window.get(), &MainWindow::transcribeFileRequested, this,
            [this] { m_state->promptTranscribeFile(); });
    // Whenever the normal view appears, for instance once the guide is over, a missing permission
    // takes the user to the page where it can be dealt with.
    connect(m_window.get(), &MainWindow::splitViewShown, this, [this] {
        if (permissionsMissing())
            m_state->setMainPane(SidebarPane::permissions);
    });
    connect(&settings, &SettingsStore::hasOnboardedChanged, this, [this] {
        const bool onboarded = m_state->settings().hasOnboarded();
        m_window->setOnboarded(onboarded);
        // The guide starts afresh whenever it is shown again; once done it is not kept around.
        if (onboarded)
            m_window->setOnboardingWidget(nullptr);
        else
            showOnboarding();
    });
    connect(&state, &AppState::mainPaneChanged, this,
            [this] { m_window->setPage(toPage(m_state->mainPane())); });
    connect(&state, &AppState::openWindowTickChanged, this, &KelvoApp::showMainWindow);
    m_window->setPageWidget(
        MainPage::history,
        new HistoryPage(state.history(), settings, [this](const TranscriptRecord& record, const Mode& mode) {
            m_state->reprocess(record, mode);
        }));
    m_window->setPageWidget(MainPage::usage, new UsagePage(state.history(), settings, m_network.get()));
    // The shortcut recorders of the settings page and the onboarding read keys through one local
    // key source.
    std::shared_ptr<RecorderKeySource> recorderKeys = m_platform->makeRecorderKeySource();
    // Both functions hold a share of the key source, so it lives as long as any copy of this pair
    // does, and no page has to own it.
    const ShortcutRecorder::KeySource keys{[recorderKeys](std::function<bool(const KeyEvent&)> handler) {
                                               return recorderKeys->install(std::move(handler));
                                           },
                                           [recorderKeys] { recorderKeys->remove(); }};
    // Has to be set before the showOnboarding() call below, which passes this member to the guide.
    // Otherwise the guide's recorder would be given a key source that was never filled in.
    m_recorderKeys = keys;
    m_window->setPageWidget(MainPage::settings, new GeneralPage(state, keys));
    if (!settings.hasOnboarded())
        showOnboarding();
    auto* permissionsPage =
        new PermissionsPage(state.permissions(), [this] { m_state->restartHotkeyIfNeeded(); });
    // Used once directly for the first values and then as a slot. The page is the context object
    // of both connections, so they end with the page and the captured pointer is not used after
    // it. Tray availability has no signal here; it is read again only when the problems or the
    // trigger change.
    const auto showFacts = [this, permissionsPage] {
        const SetupList::Facts facts = setupFacts();
        permissionsPage->setShortcutProblems(facts.shortcutProblems);
        permissionsPage->setTrigger(facts.trigger);
        permissionsPage->setTrayAvailable(facts.trayAvailable);
    };
    showFacts();
    connect(&state, &AppState::shortcutProblemsChanged, permissionsPage, showFacts);
    connect(&settings, &SettingsStore::triggerChanged, permissionsPage, showFacts);
    connect(permissionsPage, &PermissionsPage::setupCheckRequested, this, &KelvoApp::openSetupCheck);
    m_window->setPageWidget(MainPage::permissions, permissionsPage);

    // The tray panel.
    MenuBarContent& content = m_panel->content();
    connect(&content, &MenuBarContent::openMainRequested, this, [this] {
        m_panel->hide();
        openMain();
    });
    connect(&content, &MenuBarContent::setupRequested, this, [this] {
        m_panel->hide();
        openMain(MainPage::permissions);
    });
    connect(&content, &MenuBarContent::seeAllRequested, this, [this] {
        m_panel->hide();
        openMain(MainPage::history);
    });
    connect(&content, &MenuBarContent::modeSelected, this,
            [this](const QUuid& id) { m_state->settings().selectMode(id); });
    connect(&content, &MenuBarContent::copyRequested, this, [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    connect(&content, &MenuBarContent::transcribeFileRequested, this, [this] {
        m_panel->hide();
        openMain(MainPage::home);
        m_state->requestFileCardHighlight();
    });
    connect(&content, &MenuBarContent::setupCheckRequested, this, [this] {
        m_panel->hide();
        openSetupCheck();
    });
    connect(&content, &MenuBarContent::showInTaskbarToggled, this, [this](bool on) {
        m_state->settings().setShowDockIcon(on);
        m_state->applyDockPolicy();
    });
    connect(&content, &MenuBarContent::cancelDictationRequested, this, [this] {
        m_panel->hide();
        m_state->cancelDictation();
    });
    connect(&content, &MenuBarContent::dismissErrorRequested, this, [this] { m_state->clearLastError(); });
    connect(&content, &MenuBarContent::quitRequested, qApp, &QApplication::quit);

    // Everything the panel, the pop-up, the window badge and the tray icon show.
    for (auto signal :
         {&SettingsStore::modesChanged, &SettingsStore::selectedModeIDChanged, &SettingsStore::triggerChanged,
          &SettingsStore::shortcutBehaviourChanged, &SettingsStore::showDockIconChanged})
        connect(&settings, signal, this, &KelvoApp::refreshPanel);
    connect(&state.history(), &TranscriptHistory::recordsChanged, this, &KelvoApp::refreshPanel);
    for (auto signal : {&AppState::modelReadyChanged, &AppState::fileTranscribingChanged,
                        &AppState::shortcutProblemsChanged, &AppState::lastErrorChanged})
        connect(&state, signal, this, &KelvoApp::refreshPanel);
    // A shortcut that cannot be used is also written to the log, where it can be seen without the
    // panel (no tray on the desktop, or the app started from a terminal).
    connect(&state, &AppState::shortcutProblemsChanged, this, [this] {
        // The whole list is written each time it changes, so a problem that persists appears again
        // in the log when another one joins it.
        for (const QString& problem : m_state->shortcutProblems())
            qWarning("Voxtrel: %s", qUtf8Printable(problem));
    });
    // The notice is closed on any phase other than recording, so it goes away however the
    // recording ended: stopped, cancelled or failed. The tray icon is refreshed only from here and
    // from start(), because it depends on nothing but the phase.
    connect(&state, &AppState::phaseChanged, this, [this] {
        if (!m_state->phase().isRecording())
            m_listeningNotice->close();
        refreshHUD();
        refreshPanel();
        refreshTrayIcon();
    });
    for (auto signal :
         {&AppState::audioLevelChanged, &AppState::partialTextChanged, &AppState::livePreviewActiveChanged,
          &AppState::modeFlashChanged, &AppState::recordingEndsSoonChanged})
        connect(&state, signal, this, &KelvoApp::refreshHUD);
    for (auto signal : {&SettingsStore::hudStyleChanged, &SettingsStore::hudPositionChanged})
        connect(&settings, signal, this, &KelvoApp::refreshHUD);
    // Shared by four signals, since each of them can change the window's badge as well as the
    // panel's list of what is left to set up.
    auto permissionsChanged = [this] {
        m_window->setPermissionsMissing(permissionsMissing());
        refreshPanel();
    };
    connect(&state.permissions(), &PermissionsManager::microphoneStatusChanged, this, permissionsChanged);
    connect(&state.permissions(), &PermissionsManager::accessibilityTrustedChanged, this, permissionsChanged);
    connect(&state.permissions(), &PermissionsManager::capabilitiesChanged, this, permissionsChanged);
    connect(&state.permissions(), &PermissionsManager::microphoneDeviceChanged, this, permissionsChanged);
}

KelvoApp::~KelvoApp() {
    // The window and pop-up go before the state they show.
    m_tray.reset();
    // The panel, the setup window and the main window were all given callbacks or references that
    // lead to the state, so each has to be destroyed while it still exists.
    m_panel.reset();
    m_setupCheck.reset();
    m_window.reset();
    m_hud.reset();
    // Goes after the window, because the dictionary page's factory hands this trainer to its
    // sheets, and before the state, which the trainer was built on.
    m_wordTrainer.reset();
    // The network access, speech models and transcribers that the state's services were made from
    // are still alive here; as members they are destroyed only after this body has run.
    m_state.reset();
}

void KelvoApp::start(Start how) {
    m_state->bootstrap();

    // The recording pop-up; it hands a finished error back to the state.
    m_hud->setErrorResetHandler([this](bool keepMessage) {
        if (keepMessage)
            m_state->leaveErrorPhase();
        else
            m_state->acknowledgeError();
    });
    m_hud->setCompositorCheck(&X11WindowState::compositorRunning);
    refreshHUD();

    // Taskbar entry and window icon.
    if (!m_state->settings().showDockIcon())
        m_taskbar->applyDockPolicy(false);
    m_taskbar->applyDockIcon();
    // Runs every time the app becomes active, not just after a visit to the desktop's settings, so
    // both calls below have to bear being repeated.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState != Qt::ApplicationActive)
            return;
        // Back from the desktop's settings: pick up what was granted and start the shortcuts.
        m_state->restartHotkeyIfNeeded();
        m_taskbar->applyDockIcon();
    });

    // The tray icon: a left click opens the panel; the context menu offers Open and Quit, and
    // "Cancel dictation" while one is under way.
    m_trayMenu = std::make_unique<QMenu>();
    m_cancelAction = m_trayMenu->addAction(QStringLiteral("Cancel dictation"), this,
                                           [this] { m_state->cancelDictation(); });
    m_trayMenu->addAction(QStringLiteral("Open Voxtrel…"), this, [this] { openMain(); });
    m_trayMenu->addAction(QStringLiteral("Check my setup…"), this, [this] { openSetupCheck(); });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setToolTip(QStringLiteral("Voxtrel"));
    // QSystemTrayIcon does not take ownership of its menu. That is why the menu is a member of its
    // own, declared before the icon so that it outlives it.
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Middle clicks and context menu requests are ignored here. The panel's content is
                // refreshed before the toggle so that it opens with current values.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    refreshPanel();
                    m_panel->toggle(m_tray->geometry());
                }
            });
    refreshTrayIcon();
    refreshPanel();
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("Voxtrel: no system tray found — the main window is shown instead; closing it keeps Voxtrel "
                 "running (start it again to reopen the window).");

    // A quiet start skips the check altogether, so the first-run flag is not saved and the
    // decision is left to the next normal start.
    if (how == Start::normally)
        runFirstRunCheck();
    // Applies to a quiet start too, since without a tray nothing would be on screen. The
    // visibility test matters after a normal start: openMain() without a page picks one itself and
    // could replace the page that the first-run check has just chosen.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_window->isVisible())
        openMain();
}

bool KelvoApp::permissionsMissing() const {
    const PermissionsManager& permissions = m_state->permissions();
    // Only the authorized status counts as a usable microphone; every other status is passed on as
    // false.
    return ShellRules::permissionsMissing(permissions.microphoneStatus() == MicrophoneStatus::authorized,
                                          permissions.accessibilityTrusted());
}

void KelvoApp::runFirstRunCheck() {
    UserDefaults& defaults = m_state->settings().defaults();
    const PermissionsManager& permissions = m_state->permissions();
    // A flag that was never saved reads as false, so a new settings file counts as a first run.
    // The decision has three independent parts: saving the flag, switching the page and opening
    // the window.
    const ShellRules::FirstRunDecision decision =
        ShellRules::firstRun(defaults.boolValue(hasSeenMainWindowKey).value_or(false),
                             permissions.microphoneStatus() == MicrophoneStatus::authorized,
                             permissions.accessibilityTrusted(), toPage(m_state->mainPane()));
    // A failed save is only logged and the rest goes on. The flag then stays unset, so the next
    // normal start decides as for a first run again.
    if (decision.markSeen && !defaults.setBool(hasSeenMainWindowKey, true))
        qWarning("Voxtrel: could not save the first-run flag to the settings file.");
    // Comes before the window is opened, because showMainWindow() takes its page from the state.
    if (decision.switchTo)
        m_state->setMainPane(toPane(*decision.switchTo));
    if (decision.open)
        showMainWindow();
}

void KelvoApp::openMain(std::optional<MainPage> page) {
    const PermissionsManager& permissions = m_state->permissions();
    const MainPage target = page.value_or(ShellRules::openMainPage(
        permissions.microphoneStatus() == MicrophoneStatus::authorized, permissions.accessibilityTrusted()));
    // With history asked for while the keys page is current, the state's pane changes first and
    // its signal moves the window. If history is already current, nothing is set and the window is
    // just brought forward.
    if (toPage(m_state->mainPane()) != target)
        m_state->setMainPane(toPane(target));
    showMainWindow();
}

void KelvoApp::showMainWindow() {
    // Needed when the pane did not change and so no signal came: the window is still put on the
    // state's page before it is shown.
    m_window->setPage(toPage(m_state->mainPane()));
    // A minimised window comes back too.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KelvoApp::showOnboarding() {
    m_window->setOnboardingWidget(new OnboardingView(*m_state, m_recorderKeys, &AccountName::fullName));
}

void KelvoApp::openSetupCheck() {
    // The window is built on first use and then kept until the app ends. Its position and its log
    // connection are therefore set up once: reopening leaves it where the user moved it, and each
    // finished run is logged once, not once per opening.
    if (!m_setupCheck) {
        SetupCheckConfig config;
        config.network = m_network.get();
        // A function, not a value: the key is loaded from storage whenever the check asks for it,
        // so one changed after this window was built is still picked up.
        config.customKey = [] { return KeychainStore::load(KeychainStore::Key::customAPIKey); };
        m_setupCheck =
            std::make_unique<SetupCheckWindow>(*m_state, std::move(config), m_environment,
                                               [this](SetupCheckFix::Action action) { runSetupFix(action); });
        m_setupCheck->setWindowIcon(m_window->windowIcon());
        // In the middle of the screen, where it is seen first; the typing window goes beside it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // With an available area of 1920 by 1040 at the origin, the centre is (959, 519); a
            // window of 600 by 500 is moved to (659, 269). With no primary screen the window is
            // not moved at all.
            m_setupCheck->move(area.center() - QPoint(m_setupCheck->width() / 2, m_setupCheck->height() / 2));
        }
        // Every finished run also goes to the log, where it can be read without the window.
        connect(m_setupCheck.get(), &SetupCheckWindow::runFinished, this, [this] {
            // Without noquote() QDebug would put the report in quotation marks and escape its line
            // breaks, leaving one long line in the log.
            qInfo().noquote() << "Voxtrel: setup check finished:\n" + m_setupCheck->reportText();
        });
    }
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    m_setupCheck->setWindowState(m_setupCheck->windowState() & ~Qt::WindowMinimized);
    m_setupCheck->show();
    m_setupCheck->raise();
    m_setupCheck->activateWindow();
    if (!m_setupCheck->runner().isRunning())
        m_setupCheck->runChecks();
}

void KelvoApp::runSetupFix(SetupCheckFix::Action action) {
    switch (action) {
    case SetupCheckFix::Action::none:
        return;
    case SetupCheckFix::Action::openSoundSettings:
        // If the desktop's sound settings could not be opened, the app's own permissions page is
        // shown, so the button still leads somewhere.
        if (!m_state->permissions().openMicrophoneSettings())
            openMain(MainPage::permissions);
        return;
    case SetupCheckFix::Action::openPermissions:
        openMain(MainPage::permissions);
        return;
    // These three fixes lead to the same page of the main window.
    case SetupCheckFix::Action::openShortcutSettings:
    case SetupCheckFix::Action::openSpeechSettings:
    case SetupCheckFix::Action::openAirgapSettings:
        openMain(MainPage::settings);
        return;
    case SetupCheckFix::Action::openKeys:
        openMain(MainPage::keys);
        return;
    }
}

void KelvoApp::handleReopen() {
    // Goes through the state instead of openMain(), so no page is chosen here.
    m_state->requestOpenWindow();
}

void KelvoApp::runCommand(InstanceCommand command, std::function<void(const QString& problem)> done) {
    // Only a toggle sent while nothing is being recorded can have an outcome to wait for. Every
    // other command, including a toggle that ends a recording, is run and reported at once with an
    // empty problem.
    if (command != InstanceCommand::toggle || !done || m_state->phase().isRecording()) {
        runCommand(command);
        if (done)
            done({});
        return;
    }
    // A toggle that starts a dictation: its outcome is known when recording starts, or when the
    // app refuses (no microphone, a model missing), which may take a moment (the microphone opens
    // on its own thread). A start that takes longer is not waited for.
    constexpr int outcomeWaitMs = 8000;
    // The context object of both connections and of the timer: once it is deleted, none of them
    // can fire. As a child of this object it also goes with the app if no outcome ever comes.
    auto* watch = new QObject(this);
    auto finish = [watch, done](const QString& problem) {
        // Several paths can end the wait, and deleteLater() takes effect only back in the event
        // loop, so the flag makes sure that `done` is called at most once. It is set before the
        // call, so an outcome that arrives from within `done` is ignored as well. A property that
        // was never set reads as false.
        if (watch->property("done").toBool())
            return;
        watch->setProperty("done", true);
        watch->deleteLater();
        done(problem);
    };
    const auto refused = [this, finish] {
        // The last error is preferred; the phase's own message stands in when there is none.
        const QString problem = m_state->lastError().value_or(m_state->phase().message());
        m_state->showRefusal(problem);
        finish(problem);
    };
    connect(m_state.get(), &AppState::phaseChanged, watch, [this, finish, refused] {
        if (m_state->phase().isRecording())
            finish({});
        else if (m_state->phase().isError())
            refused();
    });
    // This signal can also mean that the error was cleared, so a value has to be present before it
    // counts as a refusal.
    connect(m_state.get(), &AppState::lastErrorChanged, watch, [this, refused] {
        if (m_state->lastError() && !m_state->phase().isRecording())
            refused();
    });
    // After 8 seconds an empty problem is reported, the same as for a start that worked. To the
    // caller, empty means that no refusal was seen in time, not that recording is certain to have
    // begun.
    QTimer::singleShot(outcomeWaitMs, watch, [finish] { finish({}); });
    // Comes after the connections, so that a phase change sent during this very call is not
    // missed.
    m_state->toggleDictation();
    // A start refused at once leaves the phase idle with the reason as the last error.
    const DictationPhase& phase = m_state->phase();
    if (phase.isRecording())
        finish({});
    else if (phase.isError() || (phase.isIdle() && m_state->lastError()))
        refused();
}

void KelvoApp::runCommand(InstanceCommand command) {
    switch (command) {
    case InstanceCommand::toggle: {
        // Any program of this user can send the command, so a recording it starts is announced
        // beyond the pop-up and the tray, with a way to stop it.
        const bool wasRecording = m_state->phase().isRecording();
        m_state->toggleDictation();
        if (!wasRecording && m_state->phase().isRecording())
            m_listeningNotice->show(QStringLiteral("voxtrel --toggle"));
        return;
    }
    case InstanceCommand::cancel:
        m_state->cancelDictation();
        return;
    case InstanceCommand::cycleMode:
        m_state->cycleMode();
        return;
    case InstanceCommand::open:
        openMain();
        return;
    case InstanceCommand::checkSetup:
        openSetupCheck();
        return;
    }
}

void KelvoApp::runCommandWhenReady(InstanceCommand command) {
    // A model read from the cache is ready within seconds; one still downloading is not waited
    // for, and the dictation's refusal then says so.
    constexpr int startupWaitMs = 30000;
    // Only the on-device model is worth waiting for. A mode that uses another model or a speech
    // server runs at once, and so does one whose model has already failed, since waiting would not
    // help. The mode is looked at once: changing it during the wait does not end the wait.
    const bool waitForModel =
        command == InstanceCommand::toggle &&
        m_state->settings().selectedMode().transcriptionModel == TranscriptionModel::parakeetV3 &&
        !m_state->settings().selectedMode().usesSpeechServer() && !m_state->modelReady() &&
        !m_state->modelError();
    if (!waitForModel) {
        runCommand(command);
        return;
    }
    auto* waiter = new QObject(this);
    // Whatever ends the wait, be it readiness, a model error or the time limit, the command is run
    // exactly once. If the model is ready after 4 seconds, the toggle happens then and the 30
    // second timer disappears with the waiter.
    auto finish = [this, waiter, command] {
        if (waiter->property("done").toBool())
            return;
        waiter->setProperty("done", true);
        waiter->deleteLater();
        runCommand(command);
    };
    connect(m_state.get(), &AppState::modelReadyChanged, waiter, finish);
    connect(m_state.get(), &AppState::modelErrorChanged, waiter, finish);
    QTimer::singleShot(startupWaitMs, waiter, finish);
}

SetupList::Facts KelvoApp::setupFacts() const {
    const Trigger& trigger = m_state->settings().trigger();
    // Designated initialisers have to follow the order in which Facts declares its members, so
    // reordering that struct breaks this statement at compile time.
    return {.shortcutProblems = m_state->shortcutProblems(),
            .trayAvailable = QSystemTrayIcon::isSystemTrayAvailable(),
            .trigger = trigger.isFnKey() ? QStringLiteral("fn") : trigger.displayText()};
}

MenuPanelState KelvoApp::panelState() const {
    const SettingsStore& settings = m_state->settings();
    MenuPanelState s;
    s.modelReady = m_state->modelReady();
    // The same list as the Permissions page: what is left to set up, by name.
    s.setupMissing = SetupList::missingSummary(SetupList::build(m_state->permissions(), setupFacts()));
    for (const Mode& mode : settings.modes())
        s.modes.push_back({mode.id, mode.name});
    // Read once, so that the id and the summary describe the same mode.
    const Mode selected = settings.selectedMode();
    s.selectedModeID = selected.id;
    s.selectedModeSummary = selected.summary();
    s.phase = toHUDPhase(m_state->phase());
    s.errorMessage = m_state->phase().message();
    // During an error the text is already in errorMessage. The last problem is filled in only once
    // the phase is idle, when the reason for a refused start would otherwise not show in the
    // panel.
    if (s.phase == HUDPhase::idle)
        s.lastProblem = m_state->lastError().value_or(QString());
    s.shortcut = settings.trigger().displayText();
    // Gives an empty string when there are no problems. With two, the panel gets the first while
    // the log gets both.
    s.shortcutProblem = m_state->shortcutProblems().value(0);
    // Where the trigger cannot be held down, the panel describes toggling instead. The stored
    // setting is not changed, so it counts again as soon as holding is available.
    s.shortcutBehaviour =
        m_state->triggerMonitor().holdAvailable() ? settings.shortcutBehaviour() : ShortcutBehaviour::toggle;
    s.escapeCancels = m_state->escapeCancels();
    s.recent = ShellRules::recentTexts(m_state->history().records());
    s.fileTranscribing = m_state->fileTranscribing();
    s.showInTaskbar = settings.showDockIcon();
    return s;
}

HUDViewState KelvoApp::hudState() const {
    HUDViewState s;
    s.phase = toHUDPhase(m_state->phase());
    s.errorMessage = m_state->phase().message();
    s.modeFlash = m_state->modeFlash();
    // Where the pop-up would take the focus, it keeps off the screen as with the style off, and an
    // error it cannot show stays for Home and the tray.
    if (!ShellRules::popupMayShow(QGuiApplication::platformName())) {
        // The return leaves the audio level, partial text and position at their defaults. The
        // phase and its message were set above and are still passed on.
        s.modeFlash.reset();
        s.style = HUDStyle::off;
        return s;
    }
    s.audioLevel = m_state->audioLevel();
    s.partialText = m_state->partialText();
    s.livePreviewActive = m_state->livePreviewActive();
    s.recordingEndsSoon = m_state->recordingEndsSoon();
    s.style = m_state->settings().hudStyle();
    s.position = m_state->settings().hudPosition();
    return s;
}

void KelvoApp::refreshPanel() {
    m_panel->content().setState(panelState());
}
void KelvoApp::refreshHUD() {
    // Runs on every audio level change while the user speaks, so hudState() has to stay cheap.
    // panelState(), which goes through the modes and builds the setup list, is not tied to that
    // signal.
    m_hud->setState(hudState());
}

void KelvoApp::refreshTrayIcon() {
    // A phase change can arrive from bootstrap(), before start() has made the menu and the icon,
    // so both are tested for null. The menu entry follows isBusy(), whereas the red icon below
    // follows recording alone.
    if (m_cancelAction)
        m_cancelAction->setVisible(m_state->phase().isBusy());
    if (!m_tray)
        return;
    // The mark in a light tone over a soft halo; red while recording.
    const QColor color = m_state->phase().isRecording() ? QColor(230, 57, 50) : QColor(0xe8, 0xe8, 0xea);
    m_tray->setIcon(Icons::trayIcon(color));
}

} // namespace kelvo
