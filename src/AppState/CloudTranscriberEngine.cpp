/*
 * Runs one cloud transcription per call: a transcriber is built from the given credential and
 * endpoint, awaited, and its LLMResult converted to a TextResult.
 */
#include "AppState/CloudTranscriberEngine.h"

#include "Transcription/CloudTranscriber.h"

namespace kelvo {

QCoro::Task<TextResult> CloudTranscriberEngine::transcribe(std::vector<float> samples,
                                                           std::optional<QString> languageHint,
                                                           QString credential, QUrl endpoint,
                                                           CancellationToken::Ptr cancel) {
    HttpOptions options = CloudTranscriber::defaultOptions();
    // The token travels in the HTTP options, since the transcriber's call takes no token itself.
    options.cancel = std::move(cancel);
    // As a local of the coroutine, the transcriber stays alive until the awaited request has
    // finished.
    const CloudTranscriber transcriber(std::move(credential), std::move(endpoint), m_network, options);
    auto request = transcriber.transcribe(std::move(samples), std::move(languageHint));
    const LLMResult<QString> result = co_await std::move(request);
    co_return TextResult::fromLLM(result);
}

} // namespace kelvo
