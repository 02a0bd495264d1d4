// File transcription and reprocessing of history entries.
#include "AppState/AppState.h"
#include "Inference/WhisperAudioChunker.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Text/LanguageLock.h"
#include "Text/TranscriptJoin.h"

#include <QFileInfo>
#include <QPointer>

#include <span>

namespace kelvo {

void AppState::promptTranscribeFile() {
    if (!m_services.filePicker)
        return;
    const auto path = m_services.filePicker->chooseMediaFile();
    if (!path || path->isEmpty())
        return;
    requestOpenWindow();
    if (m_mainPane != SidebarPane::home)
        setMainPane(SidebarPane::home);
    transcribeFile(*path);
}

void AppState::transcribeFile(const QString& path) {
    if (m_fileTranscribing)
        return;
    if (m_phase.isBusy()) {
        setFileTranscriptError(
            QStringLiteral("Finish or cancel the current dictation first, then transcribe the file."));
        return;
    }

    const Mode mode = m_settings->selectedMode();
    if (mode.usesSpeechServer()) {
        if (const auto refusal = speechServerRefusal(mode)) {
            setLastError(refusal->message);
            if (refusal->page)
                switchPaneIfNeeded(*refusal->page);
            return;
        }
    } else {
        switch (mode.transcriptionModel) {
        case TranscriptionModel::parakeetV3:
            if (!m_modelReady) {
                setLastError(
                    QStringLiteral("The speech model is still downloading. Try the file again in a moment."));
                return;
            }
            break;
        case TranscriptionModel::whisperLargeV3Turbo:
            if (!m_whisperReady) {
                loadWhisper();
                setLastError(QStringLiteral(
                    "Downloading the 100+ language model (one time). Try the file again once it’s ready."));
                switchPaneIfNeeded(SidebarPane::settings);
                return;
            }
            break;
        case TranscriptionModel::gpt4oTranscribe:
            if (cloudCredentialExists()) {
                if (m_settings->airgapMode()) {
                    setLastError(QStringLiteral(
                        "GPT-4o transcription is cloud-based — turn off Airgap mode to use it."));
                    return;
                }
            } else {
                setLastError(
                    QStringLiteral("Add your OpenAI key under API Keys to transcribe files with GPT-4o."));
                switchPaneIfNeeded(SidebarPane::keys);
                return;
            }
            break;
        }
    }

    setFileTranscribing(true);
    setFileTranscriptError(std::nullopt);
    setFileTranscriptResult(std::nullopt);
    setFileTranscriptCancelled(false);
    setFileTranscriptName(QFileInfo(path).fileName());
    m_fileToken = CancellationToken::create();
    fileTask(path, mode, m_fileToken);
}

void AppState::cancelFileTranscription() {
    if (!m_fileTranscribing)
        return;
    // The task sees its token cancelled at its next step and ends without a word; the engine
    // stops its work on the current piece.
    if (m_fileToken)
        m_fileToken->cancel();
    m_fileToken.reset();
    setFileTranscriptResult(std::nullopt);
    setFileTranscriptError(std::nullopt);
    setFileTranscriptCancelled(true);
    setFileTranscribing(false);
}

std::vector<std::pair<std::size_t, std::size_t>> AppState::filePieces(const std::vector<float>& samples,
                                                                      const Mode& mode) {
    // The cloud takes the file in one request; the engines on this computer take it in pieces of
    // at most 30 s cut at quiet moments, so a dictation never waits for more than one piece. A
    // speech server gets the same pieces: some servers take no more than 30 s per request, and
    // each piece is a request of bounded size.
    if (mode.transcriptionModel == TranscriptionModel::gpt4oTranscribe && !mode.usesSpeechServer())
        return {{0, samples.size()}};
    return WhisperAudioChunker::split(samples);
}

QCoro::Task<TextResult> AppState::transcribeFilePieces(const std::vector<float>* samples, Mode* mode,
                                                       CancellationToken::Ptr token) {
    QPointer<AppState> self(this);
    // One piece at a time: a dictation that starts meanwhile queues its clip on the engine before
    // the next piece, and runs as soon as the current piece is done.
    QStringList heardPieces;
    for (const auto& [begin, end] : filePieces(*samples, *mode)) {
        std::vector<float> piece(samples->begin() + static_cast<std::ptrdiff_t>(begin),
                                 samples->begin() + static_cast<std::ptrdiff_t>(end));
        // Whisper's fast mode shortens only the file's last window; the others are full 30 s windows.
        const bool lastPiece = end == samples->size();
        TextResult heard;
        if (mode->usesSpeechServer()) {
            bool fellBack = false;
            heard = co_await transcribeOnServer(std::move(piece), *mode, token, fellBack, false, lastPiece);
            // Once the server is found unreachable, the rest of the file stays on this computer
            // instead of waiting for the server again at every piece.
            if (self && fellBack) {
                mode->transcriptionModel = mode->onDeviceEngine();
                mode->speechServer = false;
            }
        } else {
            heard = co_await transcribe(std::move(piece), *mode, token, {}, false, lastPiece);
        }
        if (!self || token->isCancelled() || !heard.ok())
            co_return heard;
        heardPieces.append(heard.text());
    }
    co_return TextResult::success(TranscriptJoin::join(heardPieces));
}

QCoro::Task<> AppState::fileTask(QString path, Mode mode, CancellationToken::Ptr token) {
    QPointer<AppState> self(this);

    DecodedAudio decoded = co_await m_services.mediaDecoder->decode(path);
    if (!self || token->isCancelled())
        co_return;
    if (decoded.error) {
        setFileTranscriptError(*decoded.error);
        setFileTranscribing(false);
        co_return;
    }

    const std::vector<float> samples = std::move(decoded.samples);
    TextResult heard = co_await transcribeFilePieces(&samples, &mode, token);
    if (!self || token->isCancelled())
        co_return;
    // The language lock looks at the whole transcript, as for a dictation: a piece in another
    // script is not reason enough to hear the file again, a file mostly in one is.
    if (heard.ok() && mode.transcriptionModel == TranscriptionModel::parakeetV3 && !mode.usesSpeechServer() &&
        !mode.languageHint) {
        if (const auto forced =
                LanguageLock::forcedLanguageForMisdetect(heard.text(), m_settings->spokenLanguages())) {
            Mode locked = mode;
            locked.languageHint = forced;
            heard = co_await transcribeFilePieces(&samples, &locked, token);
            if (!self || token->isCancelled())
                co_return;
        }
    }
    if (!heard.ok()) {
        setFileTranscriptError(heard.error());
        setFileTranscribing(false);
        co_return;
    }
    const QString transcript = heard.text();
    if (transcript.isEmpty()) {
        setFileTranscriptError(QStringLiteral("No speech was found in that file."));
        setFileTranscribing(false);
        co_return;
    }

    // Same on-device steps as a dictation; spoken commands are not recognised in files.
    const QString tidied = processOnDevice(transcript, mode);
    QString finalText = tidied;
    if (mode.aiProvider != AIProvider::none && !mode.commandMode() && !m_settings->airgapMode()) {
        const TextResult polished = co_await m_services.cleanup->process(
            tidied, mode, m_settings->spokenLanguages(), std::nullopt, knownTerms(), token);
        if (!self || token->isCancelled())
            co_return;
        if (polished.ok())
            finalText = polished.text();
        else
            setLastError(QStringLiteral("AI clean-up failed for the file; showing the raw transcript. ") +
                         polished.error());
    }

    setFileTranscriptResult(finalText);
    if (m_settings->keepHistory()) {
        TranscriptRecord record;
        record.date = m_services.clock->now();
        record.modeName = QStringLiteral("File · ") + mode.name;
        record.raw = transcript;
        if (finalText != transcript)
            record.cleaned = finalText;
        m_history->add(record);
    }
    copyToPasteboard(finalText);
    setFileTranscribing(false);
}

void AppState::reprocess(const TranscriptRecord& record, const Mode& mode) {
    if (m_phase.isBusy()) {
        setLastError(QStringLiteral("A dictation is in progress — try again in a moment."));
        return;
    }
    if (mode.aiProvider == AIProvider::none) {
        const QString text = m_settings->applySnippets(m_settings->applyReplacements(record.raw, true));
        m_history->update(record.id, text);
        copyToPasteboard(text);
        return;
    }
    if (m_settings->airgapMode()) {
        setLastError(QStringLiteral("Airgap mode is on — AI clean-up is disabled."));
        return;
    }
    reprocessTask(record, mode);
}

QCoro::Task<> AppState::reprocessTask(TranscriptRecord record, Mode mode) {
    QPointer<AppState> self(this);
    const QString prepared = m_settings->applySnippets(m_settings->applyReplacements(record.raw, true));
    const TextResult polished =
        co_await m_services.cleanup->process(prepared, mode, m_settings->spokenLanguages(), std::nullopt,
                                             knownTerms(), CancellationToken::create());
    if (!self)
        co_return;
    if (!polished.ok()) {
        setLastError(QStringLiteral("Couldn’t reprocess with “") + mode.name + QStringLiteral("”: ") +
                     polished.error());
        co_return;
    }
    m_history->update(record.id, polished.text());
    copyToPasteboard(polished.text());
}

void AppState::dismissFileTranscript() {
    setFileTranscriptResult(std::nullopt);
    setFileTranscriptName(std::nullopt);
    setFileTranscriptError(std::nullopt);
    setFileTranscriptCancelled(false);
}

} // namespace kelvo
