/*
 * Forwards both kinds of AI request to the service and turns each LLMResult into the TextResult
 * the rest of the app works with. Both methods are coroutines that suspend until the service
 * answers.
 */
#include "AppState/AICleanupEngine.h"

namespace kelvo {

// The parameters are taken by value so that the coroutine owns them whatever happens to the
// caller's copies, and can move them on into the request.
QCoro::Task<TextResult> AICleanupEngine::process(QString transcript, Mode mode, QStringList spokenLanguages,
                                                 std::optional<QString> appBundleID, QStringList knownTerms,
                                                 CancellationToken::Ptr cancel) {
    auto request = m_service.process(std::move(transcript), std::move(mode), std::move(spokenLanguages),
                                     std::move(appBundleID), std::move(knownTerms), std::move(cancel));
    const LLMResult<QString> result = co_await std::move(request);
    co_return TextResult::fromLLM(result);
}

QCoro::Task<TextResult> AICleanupEngine::runCommand(QString instruction, QString selection, Mode mode,
                                                    CancellationToken::Ptr cancel) {
    // The cancellation token travels with the request, so the caller keeps its own pointer to
    // cancel while this coroutine is suspended.
    auto request = m_service.runCommand(std::move(instruction), std::move(selection), std::move(mode),
                                        std::move(cancel));
    const LLMResult<QString> result = co_await std::move(request);
    co_return TextResult::fromLLM(result);
}

} // namespace kelvo
