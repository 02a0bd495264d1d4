#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMClient.h"
#include "AI/ProviderEndpoints.h"

#include <QUrl>

class QNetworkAccessManager;

namespace kelvo {

// The Anthropic messages API (POST /v1/messages).
class AnthropicClient final : public LLMClient {
public:
    // `endpoint` is the messages resource; the real one unless a test points it elsewhere.
    AnthropicClient(QString apiKey, int maxTokens, QNetworkAccessManager* network, HttpOptions options = {},
                    QUrl endpoint = ProviderEndpoints::anthropicMessages());

    QCoro::Task<LLMResult<QString>> cleanup(QString transcript, QString instruction, QString model) override;

    // The JSON request body: "model", "max_tokens", "system" (only for a non-empty instruction)
    // and one user message.
    static QByteArray requestBody(const QString& transcript, const QString& instruction, const QString& model,
                                  int maxTokens);
    // The joined text blocks of an answer, or nothing when it does not decode.
    static std::optional<QString> decodeAnswer(const QByteArray& body);

    const QUrl& endpoint() const { return m_endpoint; }

private:
    QString m_apiKey;
    int m_maxTokens;
    QNetworkAccessManager* m_network;
    HttpOptions m_options;
    QUrl m_endpoint;
};

} // namespace kelvo
