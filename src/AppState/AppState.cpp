/*
 * Builds the services the app runs on, publishes their state to the interface through change
 * signals, and handles start-up, engine loading and model import. The constructor creates the
 * services; bootstrap() then attaches the recorder and shortcut callbacks, hands the monitor its
 * stored shortcuts and begins loading Parakeet, so shortcuts do nothing before it runs. Loading
 * and importing come in pairs: a plain method checks the flags and clears old errors, then a
 * coroutine awaits the engine and writes the outcome back through the field setters. Those setters
 * skip unchanged values, and setPhase() also keeps the recording warning and the key grabs in step
 * with the phase.
 */
#include "AppState/AppState.h"

#include "Audio/AudioRecorder.h"
#include "Hotkey/DefaultShortcutChooser.h"
#include "Hotkey/TriggerMonitor.h"
#include "Injection/TextInjector.h"
#include "Permissions/LaunchAtLogin.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/AppPaths.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"

#include <QLoggingCategory>
#include <QPointer>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcState, "com.brisklander.kelvo.shortcuts")
} // namespace

QString AppState::ownApplicationID() {
    return QStringLiteral("com.brisklander.kelvo");
}

// The probe, settings launcher, pasteboard, key injector, selection reader, clock and login item
// are dereferenced here, so the caller must supply them. The defaults and the spell checker may be
// null, and the history path may be empty.
AppState::AppState(PlatformServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Our folders hold settings, transcripts and keys: make any that an older version left
    // readable by others private before the stores open them.
    AppPaths::restrictPermissions();
    // Services in their fixed order: permissions first (with an immediate refresh), then the
    // stores, the recorder, the shortcut monitor and the text injector.
    m_permissions =
        std::make_unique<PermissionsManager>(*m_services.permissionsProbe, *m_services.settingsLauncher);
    m_settings = std::make_unique<SettingsStore>(m_services.defaults ? *m_services.defaults
                                                                     : UserDefaults::standard());
    // The move empties m_services.spellChecker; from here on the checker is reached through the
    // settings store.
    if (m_services.spellChecker)
        m_settings->setSpellChecker(std::shared_ptr<const SpellChecker>(std::move(m_services.spellChecker)));
    // An empty path selects the constructor that takes no file. Both forms receive the same cap of
    // 200 records.
    m_history = m_services.historyFilePath.isEmpty()
                    ? std::make_unique<TranscriptHistory>(historyCap)
                    : std::make_unique<TranscriptHistory>(m_services.historyFilePath, historyCap);
    m_recorder = std::make_unique<AudioRecorder>(m_services.audioInput);
    m_triggerMonitor = std::make_unique<TriggerMonitor>(m_services.keySource.get());
    m_injector = std::make_unique<TextInjector>(*m_services.pasteboard, *m_services.keyInjector,
                                                *m_services.selectionReader, *m_services.clock);
    connect(m_injector.get(), &TextInjector::pasteFailed, this, &AppState::handlePasteFailed);
    connect(m_injector.get(), &TextInjector::deleteFailed, this, &AppState::handleTypingFailed);
    // Sets lastError alone. The phase stays as it is, so a clipboard that can't be restored
    // doesn't turn the dictation into a failed one.
    connect(m_injector.get(), &TextInjector::clipboardNotKept, this, [this] {
        setLastError(
            QStringLiteral("Your clipboard couldn’t be kept whole (over 64 MB, or the app holding it "
                           "didn’t hand it over in time), so it can’t all be put back after the "
                           "paste. Copy it again if you need it."));
    });
    m_launchAtLogin = std::make_unique<LaunchAtLogin>(*m_services.loginItem);
}

AppState::~AppState() {
    // Tasks still suspended see the state gone (their guards are QPointers) and end quietly.
    // Cancelling the file's token also stops engine work on a worker thread, so quitting does not
    // wait for a long file.
    for (const auto& token :
         {m_liveToken, m_pipelineToken, m_commandCaptureToken, m_noticeToken, m_fileToken}) {
        // A token pointer starts out null, so work that was never started has nothing to cancel.
        if (token)
            token->cancel();
    }
    // A QPointer to this object turns null only in the QObject destructor, after the members are
    // destroyed. The callback's own guard would therefore still pass while the recorder is being
    // torn down, so the callback is removed here.
    if (m_recorder)
        m_recorder->onUnexpectedStop = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Field setters

void AppState::setPhase(DictationPhase phase) {
    if (m_phase == phase)
        return;
    // Read before the assignment below, because the grabs depend on whether the change crosses
    // between busy and not busy. A move from one busy phase to another leaves them alone.
    const bool wasBusy = m_phase.isBusy();
    // Assigned before refreshGrabs() because the monitor's isBusy and isRecording callbacks read
    // m_phase.
    m_phase = std::move(phase);
    // The warning belongs to a running recording, so leaving that phase by whatever route clears
    // it.
    if (!m_phase.isRecording())
        setRecordingEndsSoon(false);
    // Esc is grabbed only while a dictation is under way, so that it reaches other apps otherwise.
    if (m_triggerMonitor && wasBusy != m_phase.isBusy())
        m_triggerMonitor->refreshGrabs();
    // Raised last, so listeners that read the state now find the warning and the grabs already
    // updated.
    emit phaseChanged();
}

void AppState::setAudioLevel(float level) {
    // The comparison is exact: a repeated 0.0 is dropped, while the smallest difference in level
    // still signals.
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    emit audioLevelChanged();
}

void AppState::setModelReady(bool ready) {
    if (m_modelReady == ready)
        return;
    m_modelReady = ready;
    emit modelReadyChanged();
}

void AppState::setModelError(std::optional<QString> error) {
    if (m_modelError == error)
        return;
    m_modelError = std::move(error);
    emit modelErrorChanged();
}

void AppState::setLastError(std::optional<QString> error) {
    // The same message reported twice signals once, unless it was cleared in between. Clearing
    // when there is no error signals nothing, since two empty optionals are equal.
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void AppState::setWhisperReady(bool ready) {
    if (m_whisperReady == ready)
        return;
    m_whisperReady = ready;
    emit whisperReadyChanged();
}

void AppState::setWhisperError(std::optional<QString> error) {
    if (m_whisperError == error)
        return;
    m_whisperError = std::move(error);
    emit whisperErrorChanged();
}

void AppState::setWhisperProgress(double progress) {
    if (m_whisperProgress == progress)
        return;
    m_whisperProgress = progress;
    emit whisperProgressChanged();
}

void AppState::setWhisperLoading(bool loading) {
    if (m_whisperLoading == loading)
        return;
    m_whisperLoading = loading;
    emit whisperLoadingChanged();
}

void AppState::setPartialText(QString text) {
    if (m_partialText == text)
        return;
    m_partialText = std::move(text);
    emit partialTextChanged();
}

void AppState::setLivePreviewActive(bool active) {
    if (m_livePreviewActive == active)
        return;
    m_livePreviewActive = active;
    emit livePreviewActiveChanged();
}

void AppState::setRecordingEndsSoon(bool soon) {
    if (m_recordingEndsSoon == soon)
        return;
    m_recordingEndsSoon = soon;
    emit recordingEndsSoonChanged();
}

void AppState::setModeFlash(std::optional<QString> text) {
    if (m_modeFlash == text)
        return;
    m_modeFlash = std::move(text);
    emit modeFlashChanged();
}

void AppState::setFileTranscribing(bool busy) {
    if (m_fileTranscribing == busy)
        return;
    m_fileTranscribing = busy;
    emit fileTranscribingChanged();
}

void AppState::setFileTranscriptName(std::optional<QString> name) {
    if (m_fileTranscriptName == name)
        return;
    m_fileTranscriptName = std::move(name);
    emit fileTranscriptNameChanged();
}

void AppState::setFileTranscriptResult(std::optional<QString> text) {
    if (m_fileTranscriptResult == text)
        return;
    m_fileTranscriptResult = std::move(text);
    emit fileTranscriptResultChanged();
}

void AppState::setFileTranscriptError(std::optional<QString> text) {
    if (m_fileTranscriptError == text)
        return;
    m_fileTranscriptError = std::move(text);
    emit fileTranscriptErrorChanged();
}

void AppState::setFileTranscriptCancelled(bool cancelled) {
    if (m_fileTranscriptCancelled == cancelled)
        return;
    m_fileTranscriptCancelled = cancelled;
    emit fileTranscriptCancelledChanged();
}

void AppState::setTrainingRecording(bool recording) {
    if (m_isTrainingRecording == recording)
        return;
    m_isTrainingRecording = recording;
    emit isTrainingRecordingChanged();
}

void AppState::setShortcutProblems(QStringList problems) {
    if (m_shortcutProblems == problems)
        return;
    m_shortcutProblems = std::move(problems);
    emit shortcutProblemsChanged();
}

// Each candidate is judged by the monitor's own verdict, so the monitor must exist, though it need
// not be started. The note is kept even when no shortcut is stored, so the interface can explain
// the outcome.
void AppState::chooseFirstShortcut() {
    const DefaultShortcutChooser::Choice choice =
        DefaultShortcutChooser::choose([this](const Trigger& trigger) { return shortcutVerdict(trigger); });
    m_firstShortcutNote = choice.note;
    // Only a combination known to work is kept; otherwise a later start asks again.
    if (choice.verdict.state == ShortcutVerdict::State::works) {
        m_settings->setTrigger(choice.trigger);
        qCInfo(lcState).noquote() << "First run: dictation shortcut" << choice.trigger.displayText()
                                  << (choice.note.isEmpty() ? QString() : QStringLiteral("— ") + choice.note);
    } else if (!choice.note.isEmpty()) {
        qCWarning(lcState).noquote() << "First run:" << choice.note;
    }
}

ShortcutVerdict AppState::shortcutVerdict(const Trigger& trigger) const {
    return m_triggerMonitor->verdictFor(trigger);
}

std::optional<Trigger> AppState::freeShortcutBesides(const Trigger& taken) const {
    return DefaultShortcutChooser::alternative(
        [this](const Trigger& trigger) { return shortcutVerdict(trigger); }, taken);
}

bool AppState::escapeCancels() const {
    return m_triggerMonitor->escapeCancels();
}

QString AppState::cancelHint() const {
    // The qualification is needed: inside the class the bare name finds this member, which takes
    // no argument, and hides the free function.
    return kelvo::cancelHint(escapeCancels());
}

void AppState::setMainPane(SidebarPane pane) {
    if (m_mainPane == pane)
        return;
    m_mainPane = pane;
    emit mainPaneChanged();
}

void AppState::switchPaneIfNeeded(SidebarPane pane) {
    setMainPane(pane);
}

void AppState::requestFileCardHighlight() {
    // A counter rather than a flag, so a second request still changes the value (0, 1, 2) and
    // listeners can tell the two apart.
    ++m_highlightFileCard;
    emit highlightFileCardChanged();
}

void AppState::acknowledgeError() {
    if (m_phase.isError())
        setPhase(DictationPhase::idle());
    // Runs outside the error phase too, because lastError can be set while the phase is something
    // else, as the clipboard notice does.
    setLastError(std::nullopt);
}

void AppState::leaveErrorPhase() {
    if (m_phase.isError())
        setPhase(DictationPhase::idle());
}

void AppState::clearLastError() {
    setLastError(std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool AppState::microphoneAuthorized() const {
    return m_permissions->microphoneStatus() == MicrophoneStatus::authorized;
}

bool AppState::accessibilityTrusted() const {
    return m_permissions->accessibilityTrusted();
}

// Callbacks and shortcuts are put in place before the monitor starts, so its first key event finds
// them ready. The flag makes a second call harmless; without it the signals would be connected
// twice.
void AppState::bootstrap() {
    if (m_bootstrapped)
        return;
    m_bootstrapped = true;

    m_permissions->refresh();
    // An entry that starts a copy of the app that has moved (a build folder, an older install) is
    // rewritten for this one, so "Launch at login" keeps working.
    m_launchAtLogin->refreshIfOutdated();

    // The recorder publishes levels on this thread; copy each into audioLevel.
    connect(m_recorder.get(), &AudioRecorder::levelChanged, this,
            [this](float level) { setAudioLevel(level); });

    // The callbacks below are plain function objects that Qt does not disconnect when this object
    // goes, unlike the connect() calls, so each one checks this pointer first.
    QPointer<AppState> self(this);
    m_recorder->onUnexpectedStop = [self] {
        if (self)
            self->handleLostRecording();
    };

    m_triggerMonitor->onToggle = [self] {
        if (self)
            self->toggleDictation();
    };
    m_triggerMonitor->onCancel = [self] {
        if (self)
            self->cancelDictation();
    };
    m_triggerMonitor->onTriggerReleased = [self] {
        if (self)
            self->startPendingCommandCapture();
    };
    m_triggerMonitor->onCycleMode = [self] {
        if (self)
            self->cycleMode();
    };
    // Both queries answer false once the state is gone, so the monitor then sees an idle app.
    m_triggerMonitor->isBusy = [self] { return self && self->m_phase.isBusy(); };
    m_triggerMonitor->isRecording = [self] { return self && self->m_phase.isRecording(); };
    m_triggerMonitor->onGrabProblems = [self](const QStringList& problems) {
        if (self)
            self->setShortcutProblems(problems);
    };

    // Both conditions must hold: someone who has finished onboarding, or who already has a stored
    // shortcut, is never given a default here.
    if (!m_settings->hasOnboarded() && !m_settings->hasStoredTrigger())
        chooseFirstShortcut();
    // Has to follow chooseFirstShortcut(), which may just have stored the trigger read here.
    m_triggerMonitor->setTrigger(m_settings->trigger());
    m_triggerMonitor->setCycleTrigger(m_settings->cycleModeTrigger());
    m_triggerMonitor->setBehaviour(m_settings->shortcutBehaviour());
    connect(m_settings.get(), &SettingsStore::shortcutBehaviourChanged, this,
            [this] { m_triggerMonitor->setBehaviour(m_settings->shortcutBehaviour()); });
    // Without the accessibility permission the monitor stays configured but not started;
    // restartHotkeyIfNeeded() starts it once the permission is there.
    if (accessibilityTrusted())
        m_triggerMonitor->start();

    connect(m_services.workspace.get(), &Workspace::applicationActivated, this,
            &AppState::handleApplicationActivated);
    // The microphone is re-read in the background on activation; its answer may come later.
    connect(m_permissions.get(), &PermissionsManager::microphoneStatusChanged, this,
            [this] { leavePermissionsPaneIfGranted(); });

    loadModel();
}

void AppState::loadModel() {
    if (m_modelReady)
        return;
    setModelError(std::nullopt);
    // The returned task can be dropped: a QCoro task starts running at once and carries on without
    // its handle.
    loadModelTask();
}

QCoro::Task<> AppState::loadModelTask() {
    QPointer<AppState> self(this);
    const TextResult result = co_await m_services.parakeet->load();
    // The state may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (result.ok())
        setModelReady(true);
    else
        setModelError(result.error());
}

void AppState::loadWhisper() {
    if (m_whisperReady || m_whisperLoading)
        return;
    // Set before the task starts, so a second call returns at the guard above. The error and
    // progress are reset here as well, before the engine can report its first fraction.
    setWhisperLoading(true);
    setWhisperError(std::nullopt);
    setWhisperProgress(0.0);
    loadWhisperTask();
}

// Refuses while a load or import is running, since both hold the loading flag.
bool AppState::unloadWhisperIfUnused() {
    if (!m_whisperReady || m_whisperLoading)
        return false;
    for (const Mode& mode : m_settings->modes()) {
        if (mode.transcriptionModel == TranscriptionModel::whisperLargeV3Turbo)
            return false;
    }
    m_services.whisper->unload();
    // Without this, loadWhisper() would return at its guard and the model could not be loaded
    // again.
    setWhisperReady(false);
    return true;
}

QCoro::Task<> AppState::loadWhisperTask() {
    QPointer<AppState> self(this);
    // The engine reports progress from its own threads; move every value onto ours.
    auto progress = [self](double fraction) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, fraction] {
                // A queued value can arrive after the load has ended. If 0.98 is still waiting
                // when loading turns false, it is dropped here rather than shown as progress.
                if (self && self->m_whisperLoading)
                    self->setWhisperProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    const TextResult result = co_await m_services.whisper->load(progress);
    if (!self)
        co_return;
    if (result.ok())
        setWhisperReady(true);
    else
        setWhisperError(result.error());
    // Cleared after the result is stored, so listeners never see loading finished with neither a
    // ready engine nor an error.
    setWhisperLoading(false);
}

void AppState::importModelFile(TranscriptionModel engine) {
    if (!m_services.filePicker)
        return;
    const std::optional<QString> path = m_services.filePicker->chooseModelFile();
    // An empty result means no file was chosen; the engine's state and its last error then stay
    // untouched.
    if (path)
        importModelFile(engine, *path);
}

void AppState::importModelFile(TranscriptionModel engine, const QString& path) {
    if (engine == TranscriptionModel::whisperLargeV3Turbo) {
        // A Whisper import shares the loading flag with loadWhisper(), so the two can't overlap.
        if (m_whisperLoading)
            return;
        setWhisperLoading(true);
        setWhisperError(std::nullopt);
    } else {
        setModelError(std::nullopt);
    }
    importModelTask(engine, path);
}

// The path is taken by value because the coroutine outlives its caller; a reference could dangle
// after the first suspension.
QCoro::Task<> AppState::importModelTask(TranscriptionModel engine, QString path) {
    QPointer<AppState> self(this);
    if (engine == TranscriptionModel::whisperLargeV3Turbo) {
        const TextResult imported = co_await m_services.whisper->importModel(path);
        if (!self)
            co_return;
        // Must come before loadWhisper(), which returns at once while the loading flag is set.
        setWhisperLoading(false);
        if (imported.ok())
            loadWhisper();
        else
            setWhisperError(imported.error());
        co_return;
    }
    const TextResult imported = co_await m_services.parakeet->importModel(path);
    if (!self)
        co_return;
    if (!imported.ok()) {
        setModelError(imported.error());
        co_return;
    }
    // The state may be gone when this wait ends, so code added after it would need its own check
    // of self.
    if (!m_modelReady)
        co_await loadModelTask();
}

void AppState::restartHotkeyIfNeeded() {
    // Comes first because accessibilityTrusted() reads what the permissions manager last recorded.
    m_permissions->refresh();
    // Also when already running: a shortcut the desktop held may have been freed in its settings.
    if (accessibilityTrusted())
        m_triggerMonitor->start();
    leavePermissionsPaneIfGranted();
}

void AppState::leavePermissionsPaneIfGranted() {
    // Needs both permissions, and moves only someone who is on the permissions page, so other
    // pages are not interrupted.
    if (microphoneAuthorized() && accessibilityTrusted() && m_mainPane == SidebarPane::permissions)
        setMainPane(SidebarPane::home);
}

void AppState::applyDockPolicy() {
    m_services.dockPolicy->applyDockPolicy(m_settings->showDockIcon());
}

void AppState::requestOpenWindow() {
    // The page is chosen before the tick signals, so a window opened in response already shows the
    // missing permissions.
    if ((!microphoneAuthorized() || !accessibilityTrusted()) && m_mainPane != SidebarPane::permissions)
        setMainPane(SidebarPane::permissions);
    ++m_openWindowTick;
    emit openWindowTickChanged();
}

} // namespace kelvo
