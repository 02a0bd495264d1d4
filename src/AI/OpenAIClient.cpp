/*
 * Turns a transcript and an instruction into a chat-completions request, posts it and reads the
 * text out of the reply. cleanup() drives the rest: requestBody() gives it the JSON, the transport
 * sends that, and completionFrom() receives the raw answer together with decodeAnswer() as the
 * decoder. Both helpers are static and read no member, so they can be run without a client or a
 * network.
 */
#include "AI/OpenAIClient.h"

#include "AI/HttpTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvo {

OpenAIClient::OpenAIClient(QString apiKey, QUrl endpoint, QNetworkAccessManager* network, HttpOptions options)
    : m_apiKey(std::move(apiKey)), m_endpoint(std::move(endpoint)), m_network(network),
      m_options(std::move(options)) {}

QByteArray OpenAIClient::requestBody(const QString& transcript, const QString& instruction,
                                     const QString& model) {
    QJsonArray messages;
    if (!instruction.isEmpty()) {
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), instruction}});
    }
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), transcript}});
    const QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// An empty string and nothing mean different things here: {"choices":[]} decodes to "", while
// {"choices":{}}, or content that is a number, does not decode at all.
std::optional<QString> OpenAIClient::decodeAnswer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!choices.isArray())
        return std::nullopt;
    const QJsonArray list = choices.toArray();
    if (list.isEmpty())
        return QString();
    // Every choice must have a message object for the answer to decode; only the first is read.
    for (const QJsonValue& choice : list) {
        if (!choice.isObject() || !choice.toObject().value(QStringLiteral("message")).isObject())
            return std::nullopt;
    }
    const QJsonValue content =
        list.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (content.isUndefined() || content.isNull())
        return QString();
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

QCoro::Task<LLMResult<QString>> OpenAIClient::cleanup(QString transcript, QString instruction,
                                                      QString model) {
    // The copy lives in the coroutine's frame, so the code after the co_await reads no member of
    // the client. The key is needed on both sides of the wait: for the header and for
    // completionFrom().
    const QString key = m_apiKey;
    HttpTransport::Headers headers;
    if (!key.isEmpty())
        headers.append({"Authorization", "Bearer " + key.toUtf8()});
    const LLMResult<QByteArray> answer = co_await HttpTransport::postJSON(
        m_network, m_endpoint, headers, requestBody(transcript, instruction, model), m_options);
    co_return completionFrom(answer, &decodeAnswer, key);
}

} // namespace kelvo
