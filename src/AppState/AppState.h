#pragma once

#include "AI/CancellationToken.h"
#include "AppState/DictationPhase.h"
#include "AppState/PlatformServices.h"
#include "AppState/SidebarPane.h"
#include "Hotkey/ShortcutVerdict.h"
#include "Injection/RunningApplication.h"
#include "Models/Mode.h"
#include "Models/TranscriptRecord.h"
#include "Models/Trigger.h"
#include "Text/VoiceCommand.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvo {

class AudioRecorder;
class LaunchAtLogin;
class PermissionsManager;
class SettingsStore;
class TextInjector;
class TranscriptHistory;
class TriggerMonitor;

// The application's one state object and dictation controller. It owns every service (settings,
// history, permissions, recorder, shortcut monitor, text injector and the engines handed in
// through PlatformServices), holds everything the user interface shows, and is the only place
// that starts, stops and cancels dictations, file transcriptions and reprocessing.
//
// Lives on the main thread. Every observable field has a getter and a change signal raised only
// when the value really changes (openWindowTick and highlightFileCard raise on every increment).
// Long work is awaited with coroutines; each task checks after every suspension whether it was
// cancelled or the state is gone, and then ends without effect.
class AppState : public QObject {
    Q_OBJECT
public:
    // Application id of this app; the frontmost app is ignored as a target when it is this one.
    static QString ownApplicationID();

    // Timing constants of the controller.
    static constexpr std::chrono::milliseconds livePreviewPause{180};
    static constexpr std::size_t livePreviewWindow = 192'000; // 12 s at 16 kHz
    static constexpr std::size_t livePreviewMinimum = 16'000; // 1 s
    static constexpr std::chrono::milliseconds noticeDuration{1100};
    static constexpr std::chrono::seconds undoWindow{120};
    static constexpr int historyCap = 200;

    explicit AppState(PlatformServices services, QObject* parent = nullptr);
    ~AppState() override;

    // ---- owned services ----
    PermissionsManager& permissions() { return *m_permissions; }
    SettingsStore& settings() { return *m_settings; }
    const SettingsStore& settings() const { return *m_settings; }
    TranscriptHistory& history() { return *m_history; }
    AudioRecorder& recorder() { return *m_recorder; }
    TriggerMonitor& triggerMonitor() { return *m_triggerMonitor; }
    TextInjector& textInjector() { return *m_injector; }
    Workspace& workspace() { return *m_services.workspace; }
    Pasteboard& pasteboard() { return *m_services.pasteboard; }
    Clock& clock() { return *m_services.clock; }
    LaunchAtLogin& launchAtLogin() { return *m_launchAtLogin; }
    // The engines and credentials the state was built with (the setup check tries each).
    ParakeetEngine& parakeetEngine() { return *m_services.parakeet; }
    WhisperEngine& whisperEngine() { return *m_services.whisper; }
    const CloudAccess& cloudAccess() const { return *m_services.cloudAccess; }
    // Null where the state was built without one.
    SpeechServerEngine* speechServerEngine() { return m_services.speechServer.get(); }
    const AudioInput& audioInput() const { return *m_services.audioInput; }

    // ---- observable state ----
    const DictationPhase& phase() const { return m_phase; }
    float audioLevel() const { return m_audioLevel; }
    bool modelReady() const { return m_modelReady; }
    const std::optional<QString>& modelError() const { return m_modelError; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool whisperReady() const { return m_whisperReady; }
    const std::optional<QString>& whisperError() const { return m_whisperError; }
    double whisperProgress() const { return m_whisperProgress; }
    bool whisperLoading() const { return m_whisperLoading; }
    const QString& partialText() const { return m_partialText; }
    bool livePreviewActive() const { return m_livePreviewActive; }
    // The recording reaches its maximum length (SettingsStore::maxRecordingMinutes) within
    // recordingLimitWarning; it then stops by itself and is transcribed.
    bool recordingEndsSoon() const { return m_recordingEndsSoon; }
    static constexpr std::chrono::seconds recordingLimitWarning{30};
    const std::optional<QString>& modeFlash() const { return m_modeFlash; }
    bool fileTranscribing() const { return m_fileTranscribing; }
    const std::optional<QString>& fileTranscriptName() const { return m_fileTranscriptName; }
    const std::optional<QString>& fileTranscriptResult() const { return m_fileTranscriptResult; }
    const std::optional<QString>& fileTranscriptError() const { return m_fileTranscriptError; }
    // The last file transcription was cancelled by the user; its name stays in fileTranscriptName
    // until the next file.
    bool fileTranscriptCancelled() const { return m_fileTranscriptCancelled; }
    SidebarPane mainPane() const { return m_mainPane; }
    int highlightFileCard() const { return m_highlightFileCard; }
    int openWindowTick() const { return m_openWindowTick; }
    bool isTrainingRecording() const { return m_isTrainingRecording; }
    bool isCheckRecording() const { return m_isCheckRecording; }
    // Shortcuts the desktop refused to hand over (one readable line each); empty when all work.
    const QStringList& shortcutProblems() const { return m_shortcutProblems; }
    // Which shortcut a first run chose and why, when it is not simply Alt+Space (that one was taken
    // here); empty otherwise. Not stored: it is said once, in onboarding.
    const QString& firstShortcutNote() const { return m_firstShortcutNote; }
    // Whether `trigger` would reach the app on this desktop, checked now.
    ShortcutVerdict shortcutVerdict(const Trigger& trigger) const;
    // A suggested combination that is free here, other than `taken`; nothing when none is.
    std::optional<Trigger> freeShortcutBesides(const Trigger& taken) const;
    // Whether Esc cancels a busy dictation from any app here, and the sentence that says what
    // cancels on this desktop.
    bool escapeCancels() const;
    QString cancelHint() const;

    // Text last typed into an app and when, for "scratch that" (no change signal).
    const QString& lastInsertion() const { return m_lastInsertion; }
    const std::optional<QDateTime>& lastInsertionDate() const { return m_lastInsertionDate; }

    // ---- user-interface steering ----
    void setMainPane(SidebarPane pane);
    // The tray menu asks the Home page to draw attention to its file card.
    void requestFileCardHighlight();
    // The recording panel has shown an error: back to idle and forget the message.
    void acknowledgeError();
    // An error nobody has seen yet (the pop-up is off) leaves its phase so word training and the
    // next dictation can start, but its message stays in lastError for the Home page and the tray
    // until the next dictation or until the user dismisses it (clearLastError).
    void leaveErrorPhase();
    void clearLastError();

    // ---- start-up ----
    void bootstrap();
    void loadModel();
    void loadWhisper();
    // Frees the Whisper model when it is loaded and no mode uses it (it costs about 600 MB of
    // memory); a later load reads it from disk again. Returns whether it was freed.
    bool unloadWhisperIfUnused();
    // "Import model file…": asks for a model file for the engine (Parakeet or Whisper), imports it
    // and loads the engine from it; a refused file's reason becomes the engine's error.
    void importModelFile(TranscriptionModel engine);
    // The same with the file already chosen.
    void importModelFile(TranscriptionModel engine, const QString& path);
    // On activation: re-reads the permissions and starts the shortcut monitor, or has it ask for
    // its grabs afresh when it runs (the user may have freed a shortcut in the desktop's settings).
    void restartHotkeyIfNeeded();
    void requestOpenWindow();
    // Shows or hides the taskbar entry as the setting `showDockIcon` says.
    void applyDockPolicy();

    // ---- dictation ----
    // What the dictation shortcut does: stops the dictation being recorded, otherwise starts one.
    void toggleDictation();
    void startDictation();
    void stopDictation();
    void cancelDictation();
    // A dictation asked for from outside (`voxtrel --toggle`) could not start: the pop-up says so
    // while nothing else is going on; `problem` stays the last error.
    void showRefusal(const QString& problem);
    void cycleMode();
    void undoLastDictation();
    void runVoiceCommand(VoiceCommand command);

    // ---- files and reprocessing ----
    void promptTranscribeFile();
    void transcribeFile(const QString& path);
    // Stops the running file transcription (its engine work too); the file card says "Cancelled"
    // with the file's name until the next file.
    void cancelFileTranscription();
    // Clears the shown file transcript, its name, its error and a cancellation.
    void dismissFileTranscript();
    void reprocess(const TranscriptRecord& record, const Mode& mode);

    // ---- app rules, spoken languages, known terms ----
    // Running regular apps other than this one, sorted by name (case-insensitive, stable).
    QList<RunningApplication> runningRegularApps() const;
    void addAppRule(const QString& bundleID, const QString& name);
    void removeAppRule(const QUuid& ruleID);
    void setRuleMode(const QUuid& ruleID, const QUuid& modeID);
    void toggleSpokenLanguage(const QString& code);
    QStringList knownTerms() const;

    // ---- word training ----
    bool trainerStartRecording();
    QCoro::Task<QString> trainerStopAndCapture();
    void trainerCancel();
    void learnReplacement(const QString& from, const QString& to);
    void addDictionaryTerm(const QString& term);

    // ---- setup check ----
    // The setup check records through the dictation recorder, so it hears what a dictation would.
    // While it records, dictations and word training are refused. Returns why it could not start
    // (a dictation or word training is recording, or the sound server's reason); empty when it did.
    QString startCheckRecording();
    // Ends the check's recording and returns its samples (16 kHz mono). Harmless when none runs.
    std::vector<float> stopCheckRecording();

signals:
    void phaseChanged();
    void audioLevelChanged();
    void modelReadyChanged();
    void modelErrorChanged();
    void lastErrorChanged();
    void whisperReadyChanged();
    void whisperErrorChanged();
    void whisperProgressChanged();
    void whisperLoadingChanged();
    void partialTextChanged();
    void livePreviewActiveChanged();
    void recordingEndsSoonChanged();
    void modeFlashChanged();
    void fileTranscribingChanged();
    void fileTranscriptNameChanged();
    void fileTranscriptResultChanged();
    void fileTranscriptErrorChanged();
    void fileTranscriptCancelledChanged();
    void mainPaneChanged();
    void highlightFileCardChanged();
    void openWindowTickChanged();
    void isTrainingRecordingChanged();
    void shortcutProblemsChanged();

private:
    struct Refusal {
        QString message;
        std::optional<SidebarPane> page;
    };

    // Field setters: assign and signal only on a real change.
    void setPhase(DictationPhase phase);
    void setAudioLevel(float level);
    void setModelReady(bool ready);
    void setModelError(std::optional<QString> error);
    void setLastError(std::optional<QString> error);
    void setWhisperReady(bool ready);
    void setWhisperError(std::optional<QString> error);
    void setWhisperProgress(double progress);
    void setWhisperLoading(bool loading);
    void setPartialText(QString text);
    void setLivePreviewActive(bool active);
    void setRecordingEndsSoon(bool soon);
    // Warns, then stops the recording `generation` once it has run for the maximum length.
    QCoro::Task<> recordingLimitTask(quint64 generation);
    void setModeFlash(std::optional<QString> text);
    void setFileTranscribing(bool busy);
    void setFileTranscriptName(std::optional<QString> name);
    void setFileTranscriptResult(std::optional<QString> text);
    void setFileTranscriptError(std::optional<QString> text);
    void setFileTranscriptCancelled(bool cancelled);
    void setTrainingRecording(bool recording);
    void setShortcutProblems(QStringList problems);
    // First run (no shortcut stored, onboarding not done): stores a default that is free here.
    void chooseFirstShortcut();
    void switchPaneIfNeeded(SidebarPane pane);

    bool microphoneAuthorized() const;
    bool accessibilityTrusted() const;
    bool cloudCredentialExists() const;
    std::optional<Refusal> refusalFor(const Mode& mode);
    // Why a mode that uses the speech server can't start now: no usable address, or the airgap
    // with a server on another computer.
    std::optional<Refusal> speechServerRefusal(const Mode& mode) const;
    void playFeedback(FeedbackSound sound, double volume);
    void flashMode(const QString& text);
    void forgetInsertion();
    void handleApplicationActivated(const RunningApplication& application);
    void leavePermissionsPaneIfGranted();
    void handleLostRecording();
    void handlePasteFailed(const QString& problem);
    void handleTypingFailed(const QString& problem);

    // On-device processing shared by dictation and files: fuzzy fixes, snippets, tidy.
    QString processOnDevice(const QString& transcript, const Mode& mode) const;
    void deliver(const QString& raw, const QString& finalText, const std::optional<QString>& cleaned,
                 const Mode& mode);
    void failDictation(const QString& message);
    void copyToPasteboard(const QString& text);

    void startRecording(bool livePreview, bool encodeLive, std::optional<QString> languageHint);
    void dropLiveTranscription();
    void cancelCommandCapture();
    // Starts the selection capture a command dictation put off while its shortcut was held.
    void startPendingCommandCapture();

    QCoro::Task<> requestMicrophoneTask();
    QCoro::Task<> loadModelTask();
    QCoro::Task<> loadWhisperTask();
    QCoro::Task<> importModelTask(TranscriptionModel engine, QString path);
    QCoro::Task<> captureSelectionTask(CancellationToken::Ptr token);
    QCoro::Task<> livePreviewTask(CancellationToken::Ptr token, std::optional<QString> languageHint);
    QCoro::Task<> liveTranscriptionTask(CancellationToken::Ptr token,
                                        std::weak_ptr<ParakeetLiveSession> session, bool preview);
    QCoro::Task<> pipelineTask(std::vector<float> samples, Mode mode, CancellationToken::Ptr token,
                               std::shared_ptr<ParakeetLiveSession> live);
    // The engine step. `live`: the Parakeet engine's transcription of this recording made while it
    // was recorded (it has every sample but the last `samples` beyond what it received).
    // `languageLock` false leaves the language lock to the caller (a file applies it to its whole
    // transcript, not to each piece). `endsRecording`: the samples end the recording (false for a
    // file's pieces but the last), so Whisper's fast mode may shorten their last window.
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, Mode mode, CancellationToken::Ptr token,
                                       std::shared_ptr<ParakeetLiveSession> live = {},
                                       bool languageLock = true, bool endsRecording = true);
    // The speech server's transcription of the clip, sent in pieces of at most 30 s (some servers
    // take no more); when the server can't be reached, the rest is heard by the mode's on-device
    // engine, with a notice in lastError and `fellBack` set.
    QCoro::Task<TextResult> transcribeOnServer(std::vector<float> samples, Mode mode,
                                               CancellationToken::Ptr token, bool& fellBack,
                                               bool languageLock = true, bool endsRecording = true);
    QCoro::Task<> fileTask(QString path, Mode mode, CancellationToken::Ptr token);
    // The file's samples heard piece by piece by the mode's engine, without the language lock, and
    // joined; `mode` is switched to its on-device engine when the speech server is found unreachable.
    QCoro::Task<TextResult> transcribeFilePieces(const std::vector<float>* samples, Mode* mode,
                                                 CancellationToken::Ptr token);
    static std::vector<std::pair<std::size_t, std::size_t>> filePieces(const std::vector<float>& samples,
                                                                       const Mode& mode);
    QCoro::Task<> reprocessTask(TranscriptRecord record, Mode mode);
    QCoro::Task<> clearNoticeTask(QString text, CancellationToken::Ptr token);
    QCoro::Task<> sendReturnTask();

    PlatformServices m_services;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TranscriptHistory> m_history;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::unique_ptr<TriggerMonitor> m_triggerMonitor;
    std::unique_ptr<TextInjector> m_injector;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;

    DictationPhase m_phase;
    float m_audioLevel = 0.0f;
    bool m_modelReady = false;
    std::optional<QString> m_modelError;
    std::optional<QString> m_lastError;
    bool m_whisperReady = false;
    std::optional<QString> m_whisperError;
    double m_whisperProgress = 0.0;
    bool m_whisperLoading = false;
    QString m_partialText;
    bool m_livePreviewActive = false;
    bool m_recordingEndsSoon = false;
    quint64 m_recordingGeneration = 0; // grows with every recording started
    std::optional<QString> m_modeFlash;
    bool m_fileTranscribing = false;
    std::optional<QString> m_fileTranscriptName;
    std::optional<QString> m_fileTranscriptResult;
    std::optional<QString> m_fileTranscriptError;
    bool m_fileTranscriptCancelled = false;
    SidebarPane m_mainPane = SidebarPane::home;
    int m_highlightFileCard = 0;
    int m_openWindowTick = 0;
    bool m_isTrainingRecording = false;
    bool m_isCheckRecording = false;
    QStringList m_shortcutProblems;
    QString m_firstShortcutNote;

    // Per-dictation state.
    std::optional<Mode> m_activeMode;
    QString m_commandSelection;
    std::optional<QString> m_dictationTargetBundleID;
    std::optional<QCoro::Task<>> m_commandCaptureTask;
    CancellationToken::Ptr m_commandCaptureToken;
    // A command dictation started by a shortcut still held: its selection is read once the keys
    // are up, so the copy chord does not combine with them.
    bool m_commandCapturePending = false;
    CancellationToken::Ptr m_liveToken;
    // Parakeet dictations: the recording transcribed while it is made (null when not available).
    std::shared_ptr<ParakeetLiveSession> m_liveTranscription;
    CancellationToken::Ptr m_pipelineToken;

    QString m_lastInsertion;
    std::optional<QDateTime> m_lastInsertionDate;
    CancellationToken::Ptr m_noticeToken;
    CancellationToken::Ptr m_fileToken; // the running file transcription
    bool m_bootstrapped = false;
};

} // namespace kelvo
