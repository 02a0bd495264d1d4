// The dictation controller: start with its refusals, recording, live preview, stop, the pipeline
// (engine step, command mode, voice commands, on-device processing, AI step), delivery, cancel,
// mode cycling, notices, undo and the lost-recording handler.
#include "AppState/AppState.h"
#include "Audio/AudioRecorder.h"
#include "Hotkey/TriggerMonitor.h"
#include "Inference/WhisperAudioChunker.h"
#include "Injection/TextInjector.h"
#include "Models/HUDStyle.h"
#include "Models/NetworkPolicy.h"
#include "Permissions/PermissionsManager.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Text/LanguageLock.h"
#include "Text/TextTidy.h"
#include "Text/TranscriptJoin.h"
#include "Text/VoiceCommands.h"
#include "Transcription/SpeechServerTranscriber.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace kelvo {

namespace {

// Shown in two places by handleLostRecording, as the last error and as the message inside the
// error phase, so both carry the same words.
const QString kLostRecording =
    QStringLiteral("Audio device changed — recording stopped. Please dictate again.");
const QString kCloudLimit =
    QStringLiteral("Monthly cloud limit reached — using on-device transcription for now.");
const QString kMissingAPIKey = QStringLiteral("No API key set for this provider. Add one under API Keys.");
// The trailing space is needed: transcribeOnServer appends the server's own error text straight
// after it.
const QString kServerFallback =
    QStringLiteral("Couldn’t reach your speech server — using on-device transcription for now. ");

QString quoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// Words of a delivered text: non-empty runs between spaces, line feeds and tabs.
qint64 wordCount(const QString& text) {
    // A word is counted at its first character, when a non-separator follows a separator or the
    // start of the text. "a  b\nc" gives 3, since the double space opens no extra word; empty text
    // gives 0. Other kinds of white space, such as a no-break space, count as part of a word.
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool separator = c == u' ' || c == u'\n' || c == u'\t';
        if (!separator && !inWord)
            ++count;
        inWord = !separator;
    }
    return count;
}

// User-perceived characters (grapheme clusters), which is what one BackSpace removes.
int graphemeCount(const QString& text) {
    // The finder starts at position 0 and each step moves to the end of one cluster, returning -1
    // once the text is used up. "ab" gives 2, an "e" followed by a combining accent gives 1, and
    // empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// `base` with a relative path appended as further path components.
QUrl appendingPath(const QUrl& base, const QString& path) {
    // Works on a copy, so scheme, host and port stay as they are in the base. The slash is added
    // when it is missing: base paths "/api" and "/api/" both lead to
    // "/api/v1/audio/transcriptions". `path` must not begin with a slash, or the result would hold
    // two in a row.
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path);
    return url;
}

} // namespace

// Applies the user's sound setting. The beeps in startDictation call the sound service directly,
// so a refused start is heard even with feedback sounds turned off.
void AppState::playFeedback(FeedbackSound sound, double volume) {
    if (m_settings->playFeedbackSound())
        m_services.sounds->play(sound, volume);
}

// Tells whether cloud transcription has something to sign in with. It tests the same two sources,
// in the same order, as the GPT-4o branch of transcribe: the managed service, which needs both a
// base URL and a non-empty credential, then the user's OpenAI key. Keep the two in step, or a
// dictation could pass the refusals and fail after the user has spoken.
bool AppState::cloudCredentialExists() const {
    const CloudAccess& access = *m_services.cloudAccess;
    const auto credential = access.managedCredential();
    if (access.managedBaseURL() && credential && !credential->isEmpty())
        return true;
    const auto key = access.openAIKey();
    return key && !key->isEmpty();
}

// An empty result means that the server can be used. The address goes through the same endpointFor
// call as in transcribeOnServer, so an address accepted here is read the same way when the clip is
// sent.
std::optional<AppState::Refusal> AppState::speechServerRefusal(const Mode& mode) const {
    const auto endpoint = SpeechServerTranscriber::endpointFor(m_settings->speechServerURL());
    if (!endpoint.url) {
        // A blank address gets a friendlier message naming the mode; any other unusable address is
        // reported with the parser's own explanation.
        if (m_settings->speechServerURL().trimmed().isEmpty())
            return Refusal{QStringLiteral("Set your speech server’s address under API Keys to use ") +
                               quoted(mode.name) + QLatin1Char('.'),
                           SidebarPane::keys};
        return Refusal{endpoint.problem, SidebarPane::keys};
    }
    // The airgap lets nothing leave this computer, so only a server on it can be used.
    if (m_settings->airgapMode() && !NetworkPolicy::isLoopback(*endpoint.url))
        return Refusal{quoted(mode.name) + QStringLiteral(" uses a speech server on another computer — turn "
                                                          "off Airgap mode to use it."),
                       SidebarPane::settings};
    return std::nullopt;
}

// Returns the first reason why this mode cannot dictate now, or nothing if it can. Running before
// the microphone opens, it spares the user from speaking a text that could not be handled. The
// order of the checks decides which message is seen when several apply: speech engine first, then
// the AI step. It is not const because asking for Whisper may start loading that model.
std::optional<AppState::Refusal> AppState::refusalFor(const Mode& mode) {
    const bool airgap = m_settings->airgapMode();
    // A speech server replaces the mode's own engine, so the readiness of the on-device models is
    // not asked here. transcribeOnServer checks it later, if it has to fall back.
    if (mode.usesSpeechServer()) {
        if (auto refusal = speechServerRefusal(mode))
            return refusal;
    } else {
        switch (mode.transcriptionModel) {
        case TranscriptionModel::parakeetV3:
            if (!m_modelReady)
                return Refusal{
                    QStringLiteral("The speech model is still downloading (~600 MB). Try again in a moment."),
                    std::nullopt};
            break;
        case TranscriptionModel::whisperLargeV3Turbo:
            if (!m_whisperReady) {
                // The refusal also sets the remedy going: the model starts loading now, so that a
                // later press can succeed.
                loadWhisper();
                return Refusal{
                    QStringLiteral(
                        "Downloading the 100+ language model (one time). Try again once it’s ready."),
                    SidebarPane::settings};
            }
            break;
        case TranscriptionModel::gpt4oTranscribe:
            // The missing credential is reported before the airgap, so a user with neither is sent
            // to the keys page first.
            if (cloudCredentialExists()) {
                if (airgap)
                    return Refusal{
                        QStringLiteral(
                            "GPT-4o transcription is cloud-based — turn off Airgap mode to use it."),
                        SidebarPane::settings};
            } else {
                return Refusal{
                    QStringLiteral("Add your OpenAI key under API Keys to use GPT-4o transcription."),
                    SidebarPane::keys};
            }
            break;
        }
    }
    // Command mode has no result without its AI step, so the airgap refuses it outright. An
    // ordinary mode with an AI provider is let through here, because pipelineTask can skip that
    // step and still deliver the tidied transcript.
    if (mode.commandMode() && airgap)
        return Refusal{
            quoted(mode.name) +
                QStringLiteral(" needs AI to edit your selection — turn off Airgap mode to use it."),
            SidebarPane::settings};
    if (mode.aiProvider == AIProvider::custom &&
        !m_services.cleanup->normalizedChatURL(m_settings->customEndpointURL()))
        return Refusal{QStringLiteral("Set a valid custom AI endpoint URL to use ") + quoted(mode.name) +
                           QStringLiteral(" (API Keys → Custom endpoint)."),
                       SidebarPane::keys};
    // Reached with the airgap off, as the earlier check has already refused command modes under
    // it.
    if (mode.commandMode() && mode.aiProvider == AIProvider::none)
        return Refusal{
            quoted(mode.name) +
                QStringLiteral(
                    " is a Command mode but has no AI provider — pick a provider in its settings."),
            SidebarPane::modes};
    // These two providers need a key of the user's own. A missing key and an empty one are treated
    // alike.
    if (mode.aiProvider == AIProvider::anthropic || mode.aiProvider == AIProvider::openAI) {
        const auto key = mode.aiProvider == AIProvider::anthropic ? m_services.cloudAccess->anthropicKey()
                                                                  : m_services.cloudAccess->openAIKey();
        if (!key || key->isEmpty())
            return Refusal{QStringLiteral("Add your ") + displayLabel(mode.aiProvider) +
                               QStringLiteral(" key to use ") + quoted(mode.name) +
                               QStringLiteral(", or switch to a non-AI mode."),
                           SidebarPane::keys};
    }
    return std::nullopt;
}

// While a clip is being transcribed or cleaned this takes the start branch, where startDictation
// ignores the press because the phase is not idle.
void AppState::toggleDictation() {
    if (m_phase.isRecording())
        stopDictation();
    else
        startDictation();
}

// Checks run from the cheapest to the most specific, and nothing of the previous dictation is
// cleared until all have passed. The phase is then set to recording before startRecording is
// called, because that method returns at once in any other phase.
void AppState::startDictation() {
    if (m_isTrainingRecording)
        return;
    if (m_isCheckRecording) {
        // Two seconds at most: the shortcut was pressed while "Check my setup" listens.
        setLastError(
            QStringLiteral("“Check my setup” is testing the microphone — dictate again in a moment."));
        m_services.sounds->beep();
        return;
    }
    // An error phase does not block the next dictation: the same press clears the error and goes
    // on to record.
    if (m_phase.isError()) {
        setPhase(DictationPhase::idle());
        setLastError(std::nullopt);
    }
    if (!m_phase.isIdle())
        return;
    // This press just asks for the permission. Recording does not follow by itself when it is
    // granted; the user triggers dictation again.
    if (!microphoneAuthorized()) {
        requestMicrophoneTask();
        return;
    }

    // A copy, kept in m_activeMode until the stop, so that switching modes while speaking does not
    // change how this recording is handled.
    const Mode mode = m_settings->selectedMode();
    if (const auto refusal = refusalFor(mode)) {
        setLastError(refusal->message);
        if (refusal->page)
            switchPaneIfNeeded(*refusal->page);
        m_services.sounds->beep();
        return;
    }

    // Leftovers of an earlier dictation go first. Without this, a selection read for a previous
    // command could be edited by the new instruction.
    setPartialText(QString());
    m_commandSelection.clear();
    cancelCommandCapture();
    m_activeMode = mode;

    // Remembers the app the user is dictating into, which the AI step receives later. It stays
    // empty if no app is known to be in front, if its ID is empty, or if this app itself is in
    // front.
    m_dictationTargetBundleID.reset();
    if (const auto front = m_services.workspace->frontmostApplication();
        front && !front->bundleID.isEmpty() && front->bundleID != ownApplicationID())
        m_dictationTargetBundleID = front->bundleID;

    // A message left from the last dictation (kept while the pop-up is off) ends with the next one.
    setLastError(std::nullopt);
    setPhase(DictationPhase::recording());
    playFeedback(FeedbackSound::pop, 0.5);

    // Only Parakeet on this computer previews and encodes while the user speaks; a speech server
    // hears the whole clip at the end, and this computer stays idle meanwhile.
    const bool onDeviceParakeet =
        mode.transcriptionModel == TranscriptionModel::parakeetV3 && !mode.usesSpeechServer();
    // Command mode shows no preview, since its speech is an instruction and not the text to be
    // inserted.
    const bool livePreview =
        m_settings->hudStyle() == HUDStyle::full && onDeviceParakeet && !mode.commandMode();
    setLivePreviewActive(livePreview);

    if (mode.commandMode()) {
        // While the shortcut is held (hold-to-talk, or the press of a toggle not yet let go) the
        // copy chord would combine with its keys, into this app's own grab on X11: the selection
        // is read when they are let go, or at the stop if their release never came.
        m_commandCapturePending = true;
        if (!m_triggerMonitor->triggerHeld())
            startPendingCommandCapture();
    }
    startRecording(livePreview, onDeviceParakeet, mode.languageHint);
    // startRecording may have failed and moved the phase to error, in which case no time limit is
    // needed. The raised generation number ties the timer to this one recording.
    if (m_phase.isRecording())
        recordingLimitTask(++m_recordingGeneration);
}

// Ends a recording that runs too long, in two sleeps: up to the warning, then through it. With a
// limit of 10 minutes and a warning of 30 seconds, it would wake at 9:30 and at 10:00. The limit
// is read once, so a change in the settings applies from the next recording.
QCoro::Task<> AppState::recordingLimitTask(quint64 generation) {
    QPointer<AppState> self(this);
    Clock& clock = *m_services.clock;
    const auto limit = std::chrono::minutes(m_settings->maxRecordingMinutes());
    // The timer is not cancelled when a recording ends, so it must recognise that it is out of
    // date. If recording 4 was stopped early and recording 5 is running when the timer of 4 wakes,
    // the phase matches but the generation does not. `self` is tested first, because the members
    // may be gone after a sleep.
    const auto stillThisRecording = [&] {
        return self && m_recordingGeneration == generation && m_phase.isRecording();
    };
    co_await clock.sleep(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - recordingLimitWarning));
    if (!stillThisRecording())
        co_return;
    setRecordingEndsSoon(true);
    co_await clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(recordingLimitWarning));
    if (!stillThisRecording())
        co_return;
    // An ordinary stop: what was said up to the limit is still transcribed and delivered.
    stopDictation();
    setLastError(
        QStringLiteral("Recording stopped after %1 minutes, the longest a recording runs (Settings → "
                       "Behavior).")
            .arg(limit.count()));
}

QCoro::Task<> AppState::requestMicrophoneTask() {
    co_await m_permissions->requestMicrophone();
}

// Reads the selected text into m_commandSelection. The token is checked again after the wait, so a
// capture belonging to a cancelled dictation cannot overwrite the selection of the next one.
QCoro::Task<> AppState::captureSelectionTask(CancellationToken::Ptr token) {
    QPointer<AppState> self(this);
    // Named locals instead of temporaries inside the co_await expression: GCC 12 mishandles the
    // lifetime of non-trivial temporaries that live across a suspension.
    std::function<bool()> isCancelled = [token] { return token->isCancelled(); };
    QCoro::Task<QString> capture = m_injector->captureSelection(std::move(isCancelled));
    const QString selection = co_await std::move(capture);
    if (!self || token->isCancelled())
        co_return;
    m_commandSelection = selection;
}

// The pending flag makes this run at most once per dictation, whichever comes first: the start
// with no key held, the release of the shortcut, or the stop. It does nothing for modes that asked
// for no capture.
void AppState::startPendingCommandCapture() {
    if (!m_commandCapturePending)
        return;
    m_commandCapturePending = false;
    m_commandCaptureToken = CancellationToken::create();
    // The task is kept, unlike most here, because pipelineTask has to wait for the selection
    // before it can run the command.
    m_commandCaptureTask.emplace(captureSelectionTask(m_commandCaptureToken));
}

void AppState::cancelCommandCapture() {
    m_commandCapturePending = false;
    // The token is cancelled before the task is dropped: dropping a QCoro task does not end its
    // coroutine, so the token is what keeps a late result from being stored.
    if (m_commandCaptureToken)
        m_commandCaptureToken->cancel();
    m_commandCaptureToken.reset();
    m_commandCaptureTask.reset();
}

// Opens the microphone and chooses the live work to run beside it: a Parakeet session if one can
// be started, otherwise the repeated preview, otherwise nothing. A recorder failure becomes an
// error phase, which the caller must check for.
void AppState::startRecording(bool livePreview, bool encodeLive, std::optional<QString> languageHint) {
    if (!m_phase.isRecording() || m_isTrainingRecording)
        return;
    const auto started = m_recorder->start(false);
    if (!started) {
        if (m_liveToken)
            m_liveToken->cancel();
        m_liveToken.reset();
        setPhase(DictationPhase::error(started.error));
        setLastError(started.error);
        return;
    }
    // A session left from before would hold another recording's audio, and its count of received
    // samples would not fit this one.
    dropLiveTranscription();
    // Parakeet encodes the recording while it is made, so that the stop leaves little to do; the
    // preview then decodes from that work. Without it (model not loaded) the preview transcribes
    // the last seconds again and again, and the stop transcribes the whole clip.
    if (encodeLive)
        m_liveTranscription = m_services.parakeet->startLive(languageHint);
    if (m_liveTranscription) {
        m_liveToken = CancellationToken::create();
        // The member keeps the session alive while the task gets a weak reference, so clearing the
        // member is enough to let it go between passes.
        liveTranscriptionTask(m_liveToken, m_liveTranscription, livePreview);
    } else if (livePreview) {
        m_liveToken = CancellationToken::create();
        livePreviewTask(m_liveToken, std::move(languageHint));
    }
}

void AppState::dropLiveTranscription() {
    m_liveTranscription.reset();
}

// Feeds new audio to the live session and, if asked, shows what it hears, pausing after each pass.
// It also runs without a preview, because the encoding done here is what shortens the wait after
// the stop.
QCoro::Task<> AppState::liveTranscriptionTask(CancellationToken::Ptr token,
                                              std::weak_ptr<ParakeetLiveSession> session, bool preview) {
    QPointer<AppState> self(this);
    Clock& clock = *m_services.clock;
    for (;;) {
        // The session is held only during a pass: a stopped or cancelled dictation releases it
        // (and so its work) at once, not when this loop next wakes.
        if (!self || token->isCancelled() || !m_phase.isRecording())
            co_return;
        if (const auto live = session.lock()) {
            // The session's own count of samples marks where the next snapshot begins, so no
            // stretch is fed twice or skipped. If it has received 48000 samples and the recorder
            // holds 56000, the last 8000 are appended.
            live->append(m_recorder->snapshotSamplesFrom(live->samplesReceived()));
            if (preview && live->samplesReceived() >= livePreviewMinimum) {
                const TextResult heard = co_await live->preview(livePreviewWindow, token);
                if (!self)
                    co_return;
                // The dictation may have been stopped or cancelled during the preview, and its
                // text must not reappear after stopDictation has cleared it. Failed or empty
                // previews leave the last shown text in place.
                if (heard.ok() && !heard.text().isEmpty() && !token->isCancelled() && m_phase.isRecording())
                    setPartialText(m_settings->applyReplacements(heard.text(), false));
            }
        } else {
            // The session has been released, so there is nothing more to feed.
            co_return;
        }
        co_await clock.sleep(livePreviewPause);
    }
}

// The preview used when no live session could be started. Each pass transcribes the latest window
// from scratch, so it shows the most recent speech and nothing it does is reused at the stop.
QCoro::Task<> AppState::livePreviewTask(CancellationToken::Ptr token, std::optional<QString> languageHint) {
    QPointer<AppState> self(this);
    Clock& clock = *m_services.clock;
    for (;;) {
        if (!self || token->isCancelled() || !m_phase.isRecording())
            co_return;
        std::vector<float> window = m_recorder->snapshotLastSamples(livePreviewWindow);
        // Clips that are still too short are skipped; the loop pauses and looks again.
        if (window.size() >= livePreviewMinimum) {
            const TextResult heard =
                co_await m_services.parakeet->transcribe(std::move(window), languageHint, token);
            if (!self)
                co_return;
            if (heard.ok() && !heard.text().isEmpty() && !token->isCancelled() && m_phase.isRecording())
                setPartialText(m_settings->applyReplacements(heard.text(), false));
        }
        co_await clock.sleep(livePreviewPause);
    }
}

// Turns a recording into a pipeline run. The recorder is stopped before its samples are taken, and
// the phase leaves recording before the pipeline starts, so the live loops and the time limit see
// that they are finished.
void AppState::stopDictation() {
    if (!m_phase.isRecording())
        return;
    m_recorder->stop();
    std::vector<float> samples = m_recorder->takeSamples();
    if (m_liveToken)
        m_liveToken->cancel();
    m_liveToken.reset();
    // The session moves to the pipeline, which still needs its encoded audio. Cancelling the live
    // token ends the feeding loop, not the session.
    std::shared_ptr<ParakeetLiveSession> live = std::move(m_liveTranscription);
    setAudioLevel(0.0f);
    setPartialText(QString());
    setLivePreviewActive(false);
    setPhase(DictationPhase::transcribing());
    // The shortcut's release was not seen (or the stop came another way): read the selection now.
    startPendingCommandCapture();

    const Mode mode = m_activeMode.value_or(m_settings->selectedMode());
    m_activeMode.reset();
    // Each run has its own token, so a run still under way is told to stop and cannot deliver its
    // text after this one.
    if (m_pipelineToken)
        m_pipelineToken->cancel();
    m_pipelineToken = CancellationToken::create();
    pipelineTask(std::move(samples), mode, m_pipelineToken, std::move(live));
}

// For failures after the recording: the error phase and the last error get the same message, with
// a sound because the user may be looking at another app.
void AppState::failDictation(const QString& message) {
    setPhase(DictationPhase::error(message));
    setLastError(message);
    playFeedback(FeedbackSound::tink, 0.6);
}

// Carries a stopped recording to its delivered text. It has three ways out after transcription:
// command mode, a voice command, or ordinary text with an optional AI step. The arguments are
// taken by value because the coroutine outlives the call that started it. After each wait it
// checks for cancellation before touching any member, and cancelDictation has by then set the
// phase itself.
QCoro::Task<> AppState::pipelineTask(std::vector<float> samples, Mode mode, CancellationToken::Ptr token,
                                     std::shared_ptr<ParakeetLiveSession> live) {
    QPointer<AppState> self(this);
    // The order matters: if the AppState is gone, the first test already answers and no member is
    // used.
    const auto cancelled = [&] { return !self || token->isCancelled(); };

    const TextResult heard = co_await transcribe(std::move(samples), mode, token, std::move(live));
    if (cancelled())
        co_return;
    if (!heard.ok()) {
        failDictation(heard.error());
        co_return;
    }
    const QString transcript = heard.text();
    // Nothing was heard, which is not an error: no message, no history entry, and the clipboard is
    // left alone.
    if (transcript.isEmpty()) {
        setPhase(DictationPhase::idle());
        co_return;
    }

    if (mode.commandMode()) {
        if (m_commandCaptureTask) {
            // Moved out of the member before the wait, because cancelCommandCapture may clear that
            // member while this coroutine is suspended.
            QCoro::Task<> capture = std::move(*m_commandCaptureTask);
            m_commandCaptureTask.reset();
            co_await std::move(capture);
            if (cancelled())
                co_return;
        }
        // Taking the selection also empties the member, so it serves one command. Trimming is just
        // for the test; the AI step gets the selection with its outer white space.
        const QString selection = std::exchange(m_commandSelection, QString());
        if (selection.trimmed().isEmpty()) {
            setPhase(DictationPhase::error(QStringLiteral("Select text first, then run Command mode")));
            setLastError(QStringLiteral(
                "Command mode edits highlighted text, but nothing was selected. Highlight text in an "
                "editable "
                "field (so Ctrl+C can copy it), then trigger Voxtrel and speak your instruction."));
            co_return;
        }
        setPhase(DictationPhase::cleaning());
        const TextResult edited = co_await m_services.cleanup->runCommand(transcript, selection, mode, token);
        if (cancelled())
            co_return;
        if (!edited.ok()) {
            failDictation(edited.error());
            co_return;
        }
        // In the history, the spoken instruction is the raw text and the edited selection is the
        // cleaned one.
        deliver(transcript, edited.text(), edited.text(), mode);
        setPhase(DictationPhase::idle());
        co_return;
    }

    // Tested on the raw transcript, before replacements or snippets can alter the words. A
    // recognised command is carried out instead of being inserted, and it is not added to the
    // history.
    if (const auto command = VoiceCommands::voiceCommand(transcript)) {
        runVoiceCommand(*command);
        setPhase(DictationPhase::idle());
        co_return;
    }

    const QString tidied = processOnDevice(transcript, mode);
    // A cleaned version is recorded if it differs from what was heard. A transcript "hello" that
    // comes back as "Hello" is stored with both; one that comes back unchanged is stored as raw
    // text alone.
    const auto cleanedFor = [&](const QString& text) {
        return text != transcript ? std::optional<QString>(text) : std::nullopt;
    };
    // Under the airgap the AI step is skipped even if the mode names a provider, and the on-device
    // text is delivered.
    if (mode.aiProvider == AIProvider::none || m_settings->airgapMode()) {
        deliver(transcript, tidied, cleanedFor(tidied), mode);
        setPhase(DictationPhase::idle());
        co_return;
    }

    setPhase(DictationPhase::cleaning());
    const TextResult polished = co_await m_services.cleanup->process(
        tidied, mode, m_settings->spokenLanguages(), m_dictationTargetBundleID, knownTerms(), token);
    if (cancelled())
        co_return;
    if (polished.ok()) {
        deliver(transcript, polished.text(), cleanedFor(polished.text()), mode);
    } else {
        // An AI failure does not lose the dictation: the tidied text is delivered in its place.
        // The message is set first, so deliver may replace it with its own notice about the
        // clipboard.
        setLastError(QStringLiteral("AI cleanup failed, inserted text without it. ") + polished.error());
        deliver(transcript, tidied, cleanedFor(tidied), mode);
    }
    setPhase(DictationPhase::idle());
}

// Sends the clip to the engine the mode names and returns text or an error. Progress stays with
// the caller, but a fallback from the cloud or a speech server sets the last error itself. Each
// result that arrives after the AppState has gone is replaced by `gone` where members would be
// needed next.
QCoro::Task<TextResult> AppState::transcribe(std::vector<float> samples, Mode mode,
                                             CancellationToken::Ptr token,
                                             std::shared_ptr<ParakeetLiveSession> live, bool languageLock,
                                             bool endsRecording) {
    QPointer<AppState> self(this);
    const auto gone = TextResult::failure(QStringLiteral("The application is shutting down."));
    if (mode.usesSpeechServer()) {
        bool fellBack = false;
        co_return co_await transcribeOnServer(std::move(samples), std::move(mode), std::move(token), fellBack,
                                              languageLock);
    }
    switch (mode.transcriptionModel) {
    case TranscriptionModel::parakeetV3: {
        if (live) {
            // Only what the live transcription has not received is left to hand over.
            const std::size_t received = std::min(live->samplesReceived(), samples.size());
            std::vector<float> rest(samples.begin() + static_cast<std::ptrdiff_t>(received), samples.end());
            TextResult first = co_await live->finish(std::move(rest), token);
            if (!self)
                co_return gone;
            if (first.ok()) {
                // The language lock applies when the mode names no language. The session is still
                // there, so it can decode again in the forced language without being handed the
                // audio anew.
                if (!mode.languageHint && languageLock)
                    if (const auto forced = LanguageLock::forcedLanguageForMisdetect(
                            first.text(), m_settings->spokenLanguages()))
                        co_return co_await live->transcribeAgain(forced, token);
                co_return first;
            }
            // A cancelled run also comes back as not ok, and transcribing the whole clip for it
            // would be wasted work.
            if (token->isCancelled())
                co_return first;
            // The live work failed: the whole clip is still here to be heard in one go.
            qWarning("Voxtrel: the live transcription failed (%s); transcribing the whole recording.",
                     qUtf8Printable(first.error()));
        }
        if (mode.languageHint || !languageLock)
            co_return co_await m_services.parakeet->transcribe(std::move(samples), mode.languageHint, token);
        // Passed without std::move, because a second hearing in a forced language may need the
        // same samples.
        TextResult first = co_await m_services.parakeet->transcribe(samples, std::nullopt, token);
        if (!self)
            co_return gone;
        if (!first.ok())
            co_return first;
        // Language lock: a transcript mostly in a script none of the user's languages uses is
        // heard again with the primary language forced; that second text stands as it is.
        if (const auto forced =
                LanguageLock::forcedLanguageForMisdetect(first.text(), m_settings->spokenLanguages()))
            co_return co_await m_services.parakeet->transcribe(std::move(samples), forced, token);
        co_return first;
    }
    // The known terms go along with the clip. The fast path for short clips needs both the user's
    // setting and a clip that ends a recording.
    case TranscriptionModel::whisperLargeV3Turbo:
        co_return co_await m_services.whisper->transcribe(
            std::move(samples), mode.languageHint, knownTerms(), token,
            endsRecording && m_settings->whisperFastShortClips());
    case TranscriptionModel::gpt4oTranscribe: {
        CloudAccess& access = *m_services.cloudAccess;
        const auto base = access.managedBaseURL();
        const auto credential = access.managedCredential();
        // The managed service comes before the user's own key. The samples are not moved into this
        // request, since the fallback below needs them.
        if (base && credential && !credential->isEmpty()) {
            TextResult cloud = co_await m_services.cloud->transcribe(
                samples, mode.languageHint, *credential,
                appendingPath(*base, QStringLiteral("v1/audio/transcriptions")), token);
            if (!self)
                co_return gone;
            // HTTP status 402 means that payment is required, taken here as a used-up allowance:
            // the user is told and Parakeet hears the clip. Other failures go back to the caller
            // unchanged.
            if (!cloud.ok() && cloud.httpStatus() == 402) {
                setLastError(kCloudLimit);
                co_return co_await m_services.parakeet->transcribe(std::move(samples), mode.languageHint,
                                                                   token);
            }
            co_return cloud;
        }
        const auto key = access.openAIKey();
        if (key && !key->isEmpty())
            co_return co_await m_services.cloud->transcribe(std::move(samples), mode.languageHint, *key,
                                                            access.openAITranscriptionEndpoint(), token);
        co_return TextResult::failure(kMissingAPIKey);
    }
    }
    co_return TextResult::failure(QStringLiteral("Unknown speech engine."));
}

// Transcribes piece by piece on the user's server and joins the texts. If the server cannot be
// reached, the pieces already heard are kept and an on-device engine hears the remainder.
// `fellBack` is a reference, so the caller must keep the variable alive until this coroutine has
// finished; it is set as soon as a fallback is decided, even if that then fails.
QCoro::Task<TextResult> AppState::transcribeOnServer(std::vector<float> samples, Mode mode,
                                                     CancellationToken::Ptr token, bool& fellBack,
                                                     bool languageLock, bool endsRecording) {
    QPointer<AppState> self(this);
    const auto endpoint = SpeechServerTranscriber::endpointFor(m_settings->speechServerURL());
    if (!endpoint.url)
        co_return TextResult::failure(endpoint.problem);
    if (!m_services.speechServer)
        co_return TextResult::failure(QStringLiteral("This build can’t talk to a speech server."));
    const QString key = m_services.cloudAccess->speechServerKey().value_or(QString());
    // Pieces of at most 30 s, cut at quiet moments as for files: some servers refuse longer
    // bodies, and each request stays of bounded size however long the user spoke.
    const auto ranges = WhisperAudioChunker::split(samples);
    QStringList heard;
    // The clip's length stands for "everything was heard"; a failed piece replaces it with its own
    // start.
    std::size_t unheardFrom = samples.size();
    SpeechServerEngine::Answer answer;
    for (const auto& [begin, end] : ranges) {
        // The samples stay here too: the engine on this computer needs them if the server is down.
        // The request is a named local: GCC 12 mishandles temporaries that live across a suspension.
        std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                                 samples.begin() + static_cast<std::ptrdiff_t>(end));
        QCoro::Task<SpeechServerEngine::Answer> request = m_services.speechServer->transcribe(
            std::move(piece), mode.languageHint, *endpoint.url, m_settings->speechServerModel(), key, token);
        answer = co_await std::move(request);
        if (!self)
            co_return TextResult::failure(QStringLiteral("The application is shutting down."));
        if (!answer.result.ok()) {
            unheardFrom = begin;
            break;
        }
        heard.append(answer.result.text());
    }
    if (unheardFrom == samples.size())
        co_return TextResult::success(TranscriptJoin::join(heard));
    // Just an unreachable server leads to the fallback. A server that answered with an error has a
    // problem the user should see, so its answer is returned, and a cancelled run does no further
    // work.
    if (!answer.unreachable || token->isCancelled())
        co_return answer.result;

    // Like the managed service's used-up allowance: say so, and hear the rest on this computer.
    fellBack = true;
    Mode local = mode;
    // Clearing this flag sends the call to transcribe below to an on-device engine instead of back
    // to this method.
    local.speechServer = false;
    local.transcriptionModel = mode.onDeviceEngine();
    const QString reason = answer.result.error();
    // The start of the dictation did not check this model, because the mode uses a server. The
    // server's own error is kept in the message, as it is the first cause.
    if (local.transcriptionModel == TranscriptionModel::parakeetV3 && !m_modelReady)
        co_return TextResult::failure(QStringLiteral("Couldn’t reach your speech server, and the on-device "
                                                     "speech model isn’t ready yet. ") +
                                      reason);
    if (local.transcriptionModel == TranscriptionModel::whisperLargeV3Turbo && !m_whisperReady) {
        loadWhisper();
        co_return TextResult::failure(QStringLiteral("Couldn’t reach your speech server, and the on-device "
                                                     "Whisper model isn’t ready yet. ") +
                                      reason);
    }
    setLastError(kServerFallback + reason);
    // Drops what the server has already heard. If pieces [0, 400000) and [400000, 750000) were
    // sent and the second failed, the first 400000 samples go and 350000 are heard here.
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(unheardFrom));
    TextResult rest = co_await transcribe(std::move(samples), std::move(local), std::move(token), {},
                                          languageLock, endsRecording);
    // If the local engine fails too, its error is returned and the pieces heard so far are not
    // delivered as a partial text. With no earlier pieces, the local result is already complete.
    if (!self || !rest.ok() || heard.isEmpty())
        co_return rest;
    heard.append(rest.text());
    co_return TextResult::success(TranscriptJoin::join(heard));
}

// The order matters, as each step works on the output of the one before: snippets see text with
// replacements made, and the tidying also covers what a snippet has expanded to.
QString AppState::processOnDevice(const QString& transcript, const Mode& mode) const {
    QString text = m_settings->applyReplacements(transcript, true);
    text = m_settings->applySnippets(text);
    return TextTidy::apply(text, mode.removesFillers(), mode.tidiesText());
}

void AppState::copyToPasteboard(const QString& text) {
    Pasteboard& board = *m_services.pasteboard;
    board.clear();
    board.setText(text);
}

// Text and date are cleared together. The empty text is what makes undoLastDictation do nothing.
void AppState::forgetInsertion() {
    m_lastInsertion.clear();
    m_lastInsertionDate.reset();
}

// Records the result, then puts it into the app or onto the clipboard. History depends on the
// user's setting, while the word count is kept either way and counts the final text, not the raw
// one. The phase is left to the caller.
void AppState::deliver(const QString& raw, const QString& finalText, const std::optional<QString>& cleaned,
                       const Mode& mode) {
    if (m_settings->keepHistory()) {
        TranscriptRecord record;
        record.date = m_services.clock->now();
        record.modeName = mode.name;
        record.raw = raw;
        record.cleaned = cleaned;
        m_history->add(record);
    }
    m_settings->recordDictation(wordCount(finalText));

    if (mode.autoInsert && accessibilityTrusted()) {
        // Return is held back in command mode even if the mode asks for it, because the text
        // replaces a selection inside a document.
        m_injector->insertViaPaste(finalText, m_settings->restoreClipboard(),
                                   mode.pressesReturn() && !mode.commandMode());
        if (mode.pressesReturn() || mode.commandMode()) {
            forgetInsertion(); // text followed by Return, or an edit, cannot be taken back
        } else {
            m_lastInsertion = finalText;
            // Empty text leaves no date, matching the state that forgetInsertion produces.
            m_lastInsertionDate =
                finalText.isEmpty() ? std::nullopt : std::optional<QDateTime>(m_services.clock->now());
        }
    } else {
        // Used when the mode does not insert by itself or the permission is missing. Nothing was
        // typed, so there is nothing for undo to delete; the message appears in the second case,
        // where the user expected an insertion.
        copyToPasteboard(finalText);
        forgetInsertion();
        if (mode.autoInsert)
            setLastError(QStringLiteral("Copied to clipboard — grant Accessibility to type into apps."));
    }
    playFeedback(FeedbackSound::pop, 0.75);
}

// Abandons the dictation in whatever busy phase it is. The tokens are cancelled before the state
// is cleared, so coroutines that wake later leave without delivering text or changing the phase.
// The remaining samples are taken and thrown away so that they do not stay in the recorder.
void AppState::cancelDictation() {
    if (!m_phase.isBusy())
        return;
    if (m_phase.isRecording())
        m_recorder->stop();
    if (m_liveToken)
        m_liveToken->cancel();
    if (m_pipelineToken)
        m_pipelineToken->cancel();
    cancelCommandCapture();
    dropLiveTranscription();
    (void)m_recorder->takeSamples();
    m_activeMode.reset();
    m_commandSelection.clear();
    setPartialText(QString());
    setAudioLevel(0.0f);
    setLivePreviewActive(false);
    setPhase(DictationPhase::idle());
}

void AppState::cycleMode() {
    const auto& modes = m_settings->modes();
    if (modes.empty())
        return;
    const QUuid selected = m_settings->selectedModeID();
    auto it = std::find_if(modes.begin(), modes.end(), [&](const Mode& m) { return m.id == selected; });
    // Goes to the next mode and wraps round: with A, B and C, C leads to A. If the selected mode
    // is no longer in the list, the first one is chosen; a single mode selects itself again.
    const Mode& next = (it == modes.end() || std::next(it) == modes.end()) ? modes.front() : *std::next(it);
    const Mode chosen = next; // selectMode may replace the list's storage
    m_settings->selectMode(chosen.id);
    flashMode(chosen.name);
}

// Shows a short notice that clears itself. The earlier timer is cancelled because comparing texts
// is not enough: with "Undone" shown twice in a row, the first timer would find its own text and
// remove the second notice too soon.
void AppState::flashMode(const QString& text) {
    playFeedback(FeedbackSound::tink, 0.4);
    setModeFlash(text);
    if (m_noticeToken)
        m_noticeToken->cancel();
    m_noticeToken = CancellationToken::create();
    clearNoticeTask(text, m_noticeToken);
}

QCoro::Task<> AppState::clearNoticeTask(QString text, CancellationToken::Ptr token) {
    QPointer<AppState> self(this);
    co_await m_services.clock->sleep(noticeDuration);
    if (!self || token->isCancelled())
        co_return;
    // Leaves the notice alone if something else has replaced it during the sleep.
    if (m_modeFlash == text)
        setModeFlash(std::nullopt);
}

// Takes back the last insertion by sending one BackSpace per visible character. It relies on the
// cursor still standing right after the text, which is why an old insertion is forgotten instead
// of deleted. An age of exactly undoWindow still counts as recent enough.
void AppState::undoLastDictation() {
    if (m_lastInsertion.isEmpty() || !accessibilityTrusted())
        return;
    if (m_lastInsertionDate &&
        m_lastInsertionDate->msecsTo(m_services.clock->now()) >
            std::chrono::duration_cast<std::chrono::milliseconds>(undoWindow).count()) {
        forgetInsertion();
        return;
    }
    m_injector->deleteBackward(graphemeCount(m_lastInsertion));
    // Forgetting the insertion keeps a second undo from deleting characters that stood before the
    // dictated text.
    forgetInsertion();
    flashMode(QStringLiteral("Undone"));
}

// Carries out a spoken command by acting on the app in front, which needs the accessibility
// permission; without it the command is dropped. The caller returns the phase to idle.
void AppState::runVoiceCommand(VoiceCommand command) {
    if (!accessibilityTrusted())
        return;
    switch (command) {
    case VoiceCommand::newLine:
    case VoiceCommand::newParagraph: {
        const bool paragraph = command == VoiceCommand::newParagraph;
        const QString breaks = paragraph ? QStringLiteral("\n\n") : QStringLiteral("\n");
        m_injector->insertViaPaste(breaks, m_settings->restoreClipboard(), false);
        // Remembered like dictated text, so "scratch that" removes one line feed after a new line
        // and two after a new paragraph.
        m_lastInsertion = breaks;
        m_lastInsertionDate = m_services.clock->now();
        flashMode(paragraph ? QStringLiteral("New paragraph") : QStringLiteral("New line"));
        break;
    }
    case VoiceCommand::send:
        sendReturnTask();
        // A sent message cannot be taken back, and BackSpaces would land in whatever field comes
        // next.
        forgetInsertion();
        flashMode(QStringLiteral("Sent"));
        break;
    case VoiceCommand::scratchThat:
        undoLastDictation();
        break;
    }
}

QCoro::Task<> AppState::sendReturnTask() {
    // Wait until the shortcut's modifiers are up, so Return is not sent as Alt+Return.
    KeyInjector& keys = *m_services.keyInjector;
    QPointer<AppState> self(this);
    co_await keys.waitForModifierRelease();
    // `self` is tested before the key is sent, so nothing is typed if the app has shut down during
    // the wait.
    if (self && !keys.postReturn())
        handleTypingFailed(keys.problem());
}

void AppState::handlePasteFailed(const QString& problem) {
    // The text never reached the app: it stays on the clipboard, and the pop-up says so, so the
    // user can paste it by hand instead of wondering where it went.
    forgetInsertion();
    const QString message = QStringLiteral("Couldn’t paste — the text is on the clipboard");
    setLastError(problem.isEmpty() ? message + QLatin1Char('.') : message + QStringLiteral(". ") + problem);
    // Shown as an error phase if nothing else is going on; a dictation started in the meantime
    // keeps its phase and just the last error changes.
    if (m_phase.isIdle())
        setPhase(DictationPhase::error(message));
    playFeedback(FeedbackSound::tink, 0.6);
}

// Reports a start that was refused elsewhere. An empty problem keeps the existing last error, and
// an identical one is not set again.
void AppState::showRefusal(const QString& problem) {
    if (!problem.isEmpty() && m_lastError != problem)
        setLastError(problem);
    if (m_phase.isIdle())
        setPhase(DictationPhase::error(QStringLiteral("Couldn’t start dictation")));
}

void AppState::handleTypingFailed(const QString& problem) {
    const QString message = QStringLiteral("Couldn’t type into the app");
    setLastError(problem.isEmpty() ? message + QLatin1Char('.') : message + QStringLiteral(". ") + problem);
    if (m_phase.isIdle())
        setPhase(DictationPhase::error(message));
    playFeedback(FeedbackSound::tink, 0.6);
}

// Runs when the audio device vanishes during a recording. The audio gathered so far is discarded
// and no pipeline starts, so the user has to dictate again. In other phases it does nothing, since
// the samples have already been taken.
void AppState::handleLostRecording() {
    if (!m_phase.isRecording())
        return;
    if (m_liveToken)
        m_liveToken->cancel();
    m_liveToken.reset();
    dropLiveTranscription();
    (void)m_recorder->takeSamples();
    setPartialText(QString());
    setLivePreviewActive(false);
    setAudioLevel(0.0f);
    setLastError(kLostRecording);
    setPhase(DictationPhase::error(kLostRecording));
    playFeedback(FeedbackSound::tink, 0.5);
}

} // namespace kelvo
