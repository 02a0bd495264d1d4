#pragma once

#include "AI/CancellationToken.h"
#include "Inference/AbortFlag.h"
#include "Inference/WhisperDecodingOptions.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

class WhisperModel;
class WhisperTokenizer;

// The Whisper large-v3-turbo engine: loads the model once (downloading it first when needed) and
// transcribes whole clips of 16 kHz mono samples. All model work runs in order on the object's own
// worker thread; the methods are called from the thread that owns the object (the main thread), which
// awaits the returned futures.
class WhisperTranscriber : public QObject {
    Q_OBJECT
public:
    // Receives the completed fraction 0…1 of a download; may be called from any thread.
    using Progress = std::function<void(double)>;
    // Makes the model file available and returns its path: downloads it when it is missing, reporting
    // progress when a callback is given. Runs on the worker thread; throws on failure.
    using ModelSource = std::function<std::string(const Progress& progress)>;

    // The model file the engine uses.
    static constexpr const char* modelFileName = "ggml-large-v3-turbo-q5_0.bin";

    // The model file in the models folder of the cache ($XDG_CACHE_HOME/Kelvo/models); fails with a message
    // naming the expected path when the file is not there.
    static ModelSource cachedModelSource();

    // Nothing is loaded until load().
    explicit WhisperTranscriber(ModelSource source, QObject* parent = nullptr);
    // Stops a running transcription and the queued ones (their futures fail with
    // TranscriberError::cancelled()) and waits for the worker.
    ~WhisperTranscriber() override;

    bool isLoaded() const { return m_kit != nullptr; }
    // Frees the loaded model; the next load() reads it again. Transcriptions already running keep
    // their own reference until they finish. Does nothing while a load is running.
    void unload();

    // Finishes when the model is ready. A call while a load is running shares it (its own progress
    // callback is never called); a failed load is forgotten, so the next call starts afresh.
    QFuture<void> load(Progress progress = {});

    // Text of the clip. Fails with TranscriberError::notReady before a successful load (even for an
    // empty clip); an empty clip gives the empty text. Cancelling `cancel` stops the model at its next
    // check (between encoder layers, decoder layers and decoding steps), or skips the clip when it is
    // still queued behind another, and fails the call with TranscriberError::cancelled(): an abandoned
    // clip stops using the CPU and the next one does not wait behind it. Silence before and after the
    // speech is trimmed first (SilenceTrimmer); a clip that is all silence gives the empty text at
    // once, without running the model. With `shortContext`, the window that ends the clip, when it
    // holds less than 30 s, is encoded on only the audio it holds (WhisperRecognizer::setShortContext);
    // every other window is encoded whole.
    QFuture<QString> transcribe(std::vector<float> samples, const std::optional<QString>& languageHint,
                                const QStringList& knownTerms, CancellationToken::Ptr cancel = {},
                                bool shortContext = true);

    // The decoding options of a transcription: the hint decides between language detection and a
    // decoding that starts from the given language; known terms become the prompt " term1, term2…"
    // (when there is a tokenizer and at least one term).
    static WhisperDecodingOptions decodingOptions(const std::optional<QString>& languageHint,
                                                  const QStringList& knownTerms,
                                                  const WhisperTokenizer* tokenizer);
    // Text of the known-terms prompt: one space, then the terms joined with ", ".
    static QString knownTermsPrompt(const QStringList& knownTerms);

private:
    ModelSource m_source;
    // The flags of the transcriptions not yet finished; the destructor raises them all.
    std::vector<std::weak_ptr<AbortFlag>> m_pending;
    QThreadPool m_worker;
    std::shared_ptr<WhisperModel> m_kit;
    std::optional<QFuture<void>> m_loadTask;
};

} // namespace kelvo
