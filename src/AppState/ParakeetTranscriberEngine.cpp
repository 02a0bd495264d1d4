/*
 * Connects the ParakeetEngine interface to two borrowed objects: the model store, which loads,
 * finds and imports the model, and the batch transcriber, which turns samples into text. The
 * awaited calls share one pattern: start the task, await it inside a try, and turn an exception
 * into a failure result. Live dictation differs, as it returns a session object or nullptr at
 * once.
 */
#include "AppState/ParakeetTranscriberEngine.h"

#include "AppState/EngineFailure.h"
#include "AppState/ParakeetLiveTranscriptionSession.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/LiveTranscription.h"
#include "Transcription/SpeechModels.h"

namespace kelvo {

QCoro::Task<TextResult> ParakeetTranscriberEngine::load() {
    std::exception_ptr failure;
    try {
        auto loading = m_models.get();
        // What the load yields is dropped here; finishing without an exception is all that counts
        // as success.
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure))
                      : TextResult::success(QString());
}

QCoro::Task<TextResult> ParakeetTranscriberEngine::transcribe(std::vector<float> samples,
                                                              std::optional<QString> languageHint,
                                                              CancellationToken::Ptr cancel) {
    std::exception_ptr failure;
    QString text;
    try {
        auto heard = m_batch.transcribe(std::move(samples), std::move(languageHint), std::move(cancel));
        text = co_await std::move(heard);
    } catch (...) {
        failure = std::current_exception();
    }
    // An empty transcript with no exception is a success, so callers must look at the text to tell
    // that nothing was heard.
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

std::shared_ptr<ParakeetLiveSession>
ParakeetTranscriberEngine::startLive(std::optional<QString> languageHint) {
    auto live = m_batch.startLive(std::move(languageHint));
    // Passing nullptr on tells the caller to transcribe the finished clip instead, and it keeps
    // the session from wrapping a null pointer.
    if (!live)
        return nullptr;
    return std::make_shared<ParakeetLiveTranscriptionSession>(std::move(live));
}

bool ParakeetTranscriberEngine::hasModelFile() const {
    return m_models.hasLocalFile();
}

QCoro::Task<TextResult> ParakeetTranscriberEngine::importModel(QString path) {
    std::exception_ptr failure;
    try {
        auto importing = m_models.importFile(std::move(path));
        // A rejected file shows up as an exception here and leaves as a failure result.
        co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure))
                      : TextResult::success(QString());
}

} // namespace kelvo
