#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMClient.h"

#include <QUrl>

class QNetworkAccessManager;

namespace kelvo {

// The OpenAI chat-completions API and every server that speaks it (the "custom" provider).
class OpenAIClient final : public LLMClient {
public:
    // `endpoint` is the chat-completions resource (ProviderEndpoints::openAIChatCompletions() or
    // a custom one). An empty key sends no "Authorization" header: local servers often need none.
    OpenAIClient(QString apiKey, QUrl endpoint, QNetworkAccessManager* network, HttpOptions options = {});

    QCoro::Task<LLMResult<QString>> cleanup(QString transcript, QString instruction, QString model) override;

    // "model" and the messages: a system message only for a non-empty instruction, then the user's.
    static QByteArray requestBody(const QString& transcript, const QString& instruction,
                                  const QString& model);
    // The first choice's content ("" when there are no choices or it is null/missing), or nothing
    // when the answer does not decode.
    static std::optional<QString> decodeAnswer(const QByteArray& body);

    const QUrl& endpoint() const { return m_endpoint; }

private:
    QString m_apiKey;
    QUrl m_endpoint;
    QNetworkAccessManager* m_network;
    HttpOptions m_options;
};

} // namespace kelvo
