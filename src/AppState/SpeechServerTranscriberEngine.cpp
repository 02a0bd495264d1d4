/*
 * Sends one clip to the user's speech server and returns the text result together with a flag that
 * tells the caller whether falling back to this computer makes sense.
 */
#include "AppState/SpeechServerTranscriberEngine.h"

#include "Transcription/SpeechServerTranscriber.h"

namespace kelvo {

QCoro::Task<SpeechServerEngine::Answer>
SpeechServerTranscriberEngine::transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                          QUrl endpoint, QString model, QString apiKey,
                                          CancellationToken::Ptr cancel) {
    HttpOptions options = SpeechServerTranscriber::defaultOptions();
    options.cancel = std::move(cancel);
    const SpeechServerTranscriber transcriber(std::move(endpoint), std::move(model), std::move(apiKey),
                                              m_network, options);
    auto request = transcriber.transcribe(std::move(samples), std::move(languageHint));
    const LLMResult<QString> result = co_await std::move(request);
    // ok() is tested first so that error() is read just for a failure. A success therefore gives
    // false, as does a failure that isUnreachable() does not accept.
    const bool unreachable = !result.ok() && SpeechServerTranscriber::isUnreachable(result.error());
    co_return Answer{TextResult::fromLLM(result), unreachable};
}

} // namespace kelvo
