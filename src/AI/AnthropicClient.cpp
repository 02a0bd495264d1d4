/*
 * Sends a transcript as a single user message and reduces the reply to plain text or an error.
 * cleanup() checks the key, has requestBody() build the JSON, awaits HttpTransport::postJSON and
 * passes the outcome to completionFrom() with decodeAnswer() as the decoder. Both static helpers
 * touch no member, so they can be called without a client or a network.
 */
#include "AI/AnthropicClient.h"

#include "AI/HttpTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvo {

AnthropicClient::AnthropicClient(QString apiKey, int maxTokens, QNetworkAccessManager* network,
                                 HttpOptions options, QUrl endpoint)
    : m_apiKey(std::move(apiKey)), m_maxTokens(maxTokens), m_network(network), m_options(std::move(options)),
      m_endpoint(std::move(endpoint)) {}

QByteArray AnthropicClient::requestBody(const QString& transcript, const QString& instruction,
                                        const QString& model, int maxTokens) {
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), transcript}}}},
    };
    if (!instruction.isEmpty())
        body.insert(QStringLiteral("system"), instruction);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> AnthropicClient::decodeAnswer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue content = document.object().value(QStringLiteral("content"));
    if (!content.isArray())
        return std::nullopt;
    QString text;
    for (const QJsonValue& block : content.toArray()) {
        if (!block.isObject())
            return std::nullopt;
        const QJsonObject object = block.toObject();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!type.isString())
            return std::nullopt;
        const QJsonValue blockText = object.value(QStringLiteral("text"));
        // A missing or null "text" is accepted, since blocks of other types need not carry one; a
        // "text" that is not a string fails the whole answer.
        const bool hasText = !blockText.isUndefined() && !blockText.isNull();
        if (hasText && !blockText.isString())
            return std::nullopt;
        // Pieces are joined without a separator: two text blocks "Hel" and "lo" give "Hello", and
        // a block of another type between them adds nothing.
        if (hasText && type.toString() == QLatin1String("text"))
            text += blockText.toString();
    }
    // An empty content array yields an empty string, which stays distinct from the nullopt of an
    // undecodable body.
    return text;
}

QCoro::Task<LLMResult<QString>> AnthropicClient::cleanup(QString transcript, QString instruction,
                                                         QString model) {
    if (m_apiKey.isEmpty())
        co_return LLMError::missingAPIKey();
    // The local copy lives in the coroutine frame, so it is still there for completionFrom() after
    // the co_await.
    const QString key = m_apiKey;
    const HttpTransport::Headers headers{{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
    const LLMResult<QByteArray> answer = co_await HttpTransport::postJSON(
        m_network, m_endpoint, headers, requestBody(transcript, instruction, model, m_maxTokens), m_options);
    co_return completionFrom(answer, &decodeAnswer, key);
}

} // namespace kelvo
