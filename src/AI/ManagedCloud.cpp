/*
 * Works out the address of the transcription service, loads its credential and asks it how much of
 * the allowance is used. baseURL() takes the user's setting or the build's address and vets it;
 * the endpoint URLs are derived from that base. fetchUsage() reads neither settings nor key store:
 * it gets base and credential as arguments, sends the request through HttpTransport and hands the
 * body to ManagedUsage::decode().
 */
#include "AI/ManagedCloud.h"

#include "AI/HttpTransport.h"
#include "Models/NetworkPolicy.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

#ifndef KELVO_MANAGED_CLOUD_URL
#define KELVO_MANAGED_CLOUD_URL ""
#endif

namespace kelvo {

namespace {

QUrl appendingPath(QUrl base, const QString& component) {
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + component);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 12.0 passes, 12.5 does not. The bound stays just below 2^53,
    // up to which a double holds every integer exactly, and keeps the cast in range. Negative
    // integers pass.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

std::optional<ManagedUsage> ManagedUsage::decode(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<qint64> used = integer(object.value(QStringLiteral("used")));
    const std::optional<qint64> cap = integer(object.value(QStringLiteral("cap")));
    if (!used || !cap)
        return std::nullopt;
    ManagedUsage usage{.used = *used, .cap = *cap, .remaining = std::nullopt};
    const QJsonValue remaining = object.value(QStringLiteral("remaining"));
    // Absent or null leaves `remaining` empty, but a value of the wrong type, such as "5" in
    // quotes, fails the whole answer.
    if (!remaining.isUndefined() && !remaining.isNull()) {
        usage.remaining = integer(remaining);
        if (!usage.remaining)
            return std::nullopt;
    }
    return usage;
}

QString ManagedCloud::builtInBaseURL() {
    // QStringLiteral needs a literal, so the build must define the macro with its quotes.
    return QStringLiteral(KELVO_MANAGED_CLOUD_URL);
}

std::optional<QUrl> ManagedCloud::baseURL(const QString& setting) {
    QString text = setting.trimmed();
    // Only a blank setting falls back to the build's address; a malformed one gives nothing.
    if (text.isEmpty())
        text = builtInBaseURL().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // "example.com" without a scheme parses as a relative path, so it is valid but has no host.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && NetworkPolicy::isLoopback(url)))
        return url;
    return std::nullopt;
}

std::optional<QUrl> ManagedCloud::baseURL() {
    return baseURL(UserDefaults::standard().stringValue(baseURLSettingKey()).value_or(QString()));
}

std::optional<QString> ManagedCloud::credential() {
    std::optional<QString> stored = KeychainStore::load(KeychainStore::Key::managedCloudCredential);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

QUrl ManagedCloud::transcriptionURL(const QUrl& base) {
    return appendingPath(base, QStringLiteral("v1/audio/transcriptions"));
}

QUrl ManagedCloud::usageURL(const QUrl& base) {
    return appendingPath(base, QStringLiteral("v1/usage"));
}

QString ManagedCloud::limitReachedMessage() {
    return QStringLiteral("Monthly cloud limit reached — using on-device transcription for now.");
}

QCoro::Task<LLMResult<ManagedUsage>> ManagedCloud::fetchUsage(QNetworkAccessManager* network, QUrl base,
                                                              QString credential, HttpOptions options) {
    if (credential.isEmpty())
        co_return LLMError::missingAPIKey();
    QNetworkRequest request(usageURL(base));
    request.setRawHeader("Authorization", "Bearer " + credential.toUtf8());
    const LLMResult<QByteArray> answer =
        co_await HttpTransport::send(network, std::move(request), "GET", QByteArray(), std::move(options));
    if (!answer)
        co_return answer.error().redacting(credential);
    const std::optional<ManagedUsage> usage = ManagedUsage::decode(answer.value());
    // send() returns the body of any 2xx without its status, so 200 is a fixed value here: an
    // empty 204 answer also ends as badResponse(200).
    if (!usage)
        co_return LLMError::badResponse(200, QString::fromUtf8(answer.value())).redacting(credential);
    co_return *usage;
}

} // namespace kelvo
