#include "AppState/WhisperTranscriberEngine.h"

#include "AppState/EngineFailure.h"
#include "AppState/FutureWait.h"
#include "Transcription/WhisperTranscriber.h"

namespace kelvo {

QCoro::Task<TextResult> WhisperTranscriberEngine::load(std::function<void(double)> progress) {
    QFuture<void> loading = m_transcriber.load(std::move(progress));
    co_await waitUntilFinished(loading);
    std::exception_ptr failure;
    try {
        loading.waitForFinished(); // rethrows the worker's failure
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure))
                      : TextResult::success(QString());
}

QCoro::Task<TextResult> WhisperTranscriberEngine::transcribe(std::vector<float> samples,
                                                             std::optional<QString> languageHint,
                                                             QStringList knownTerms) {
    QFuture<QString> heard = m_transcriber.transcribe(std::move(samples), languageHint, knownTerms);
    co_await waitUntilFinished(heard);
    std::exception_ptr failure;
    QString text;
    try {
        text = heard.result();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

} // namespace kelvo
