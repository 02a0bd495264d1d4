#pragma once

#include "AI/CancellationToken.h"
#include "AI/HttpOptions.h"
#include "AI/LLMClient.h"
#include "AI/LLMResult.h"
#include "AI/ProviderEndpoints.h"
#include "Models/AIProvider.h"
#include "Models/Mode.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kelvo {

// Turns a transcript into finished text with a language model (clean-up or translation), or
// carries out a spoken instruction on selected text (Command modes). It picks the provider's
// client and model, builds the system prompt and guards against answers that talk about the task
// instead of doing it. Holds no state between calls; every call is independent.
class AICleanupService {
public:
    // Where the service finds what it needs; the app fills it from the key store and the settings,
    // tests with fakes and a loopback server.
    struct Environment {
        QNetworkAccessManager* network = nullptr;
        // The stored key of a provider (anthropic, openAI or custom); nothing when it is missing or
        // cannot be read.
        std::function<std::optional<QString>(AIProvider)> apiKey;
        // The raw "customEndpointURL" setting (empty when unset).
        std::function<QString()> customEndpointURL;
        // The "customKeyInTheClearFor" setting: the plain-http endpoint the user allowed the key to.
        std::function<QString()> customKeyInTheClearFor;
        QUrl anthropicEndpoint = ProviderEndpoints::anthropicMessages();
        QUrl openAIEndpoint = ProviderEndpoints::openAIChatCompletions();
        std::chrono::milliseconds timeout = HttpOptions::chatTimeout;
    };

    static constexpr int maxTokens = 2048;

    // Why the custom key was not sent to `host` over plain http.
    static QString keyInTheClearRefusal(const QString& host);

    // The environment of the running app: keys from the encrypted key store (a store that cannot
    // be read counts as no key), the endpoint from the "customEndpointURL" user default, the real
    // provider hosts and the 30 s chat time-out.
    static Environment standardEnvironment(QNetworkAccessManager* network);

    explicit AICleanupService(Environment environment);

    // Cleans up or translates `transcript` as `mode` says. Returns the transcript unchanged for a
    // mode without a provider, the empty text for a blank transcript (no request either way), and
    // the trimmed transcript when the model answers with a comment on the task instead of the text.
    // The task keeps what it needs; the service may go away while it runs.
    QCoro::Task<LLMResult<QString>> process(QString transcript, Mode mode, QStringList spokenLanguages,
                                            std::optional<QString> appBundleID, QStringList knownTerms,
                                            CancellationToken::Ptr cancel = {}) const;

    // Applies a spoken instruction to the selected text (or writes new text when nothing is
    // selected). A blank instruction returns the selection without a request.
    QCoro::Task<LLMResult<QString>> runCommand(QString instruction, QString selection, Mode mode,
                                               CancellationToken::Ptr cancel = {}) const;

    // The client for a provider, or noProvider / missingAPIKey / missingEndpoint.
    LLMResult<std::unique_ptr<LLMClient>> makeClient(AIProvider provider,
                                                     CancellationToken::Ptr cancel = {}) const;
    // The mode's model, or the provider's default when the mode names none.
    static QString modelFor(const Mode& mode);

    // The custom-endpoint setting as a chat-completions URL, or nothing when it is unusable.
    static std::optional<QUrl> normalizedChatURL(const QString& raw);

    static QString baseCleanupPrompt();
    static QString translationDirective(const QString& language);
    static QString languageDirective(const QStringList& codes);
    static QString knownTermsDirective(const QStringList& terms);
    static const QStringList& metaReplyMarkers();
    static bool looksLikeMetaReply(const QString& reply);

    static QString commandPromptWithSelection();
    static QString commandPromptWithoutSelection();

private:
    Environment m_env;
};

} // namespace kelvo
