#pragma once

#include <QNetworkReply>
#include <QString>

namespace kelvo {

// The error of every network operation of the language-model clients, the cloud transcriber and
// the managed service, with the one-line text the user sees (errorDescription()).
class LLMError {
public:
    enum class Kind {
        badResponse,     // an HTTP answer outside 200–299, or a 2xx answer that could not be decoded
        transport,       // no usable answer: no connection, time-out, TLS failure, dropped connection…
        airgapBlocked,   // refused before sending because the airgap switch is on
        noProvider,      // the mode has no AI provider
        missingAPIKey,   // the provider's key is not stored
        missingEndpoint, // the custom endpoint setting is empty or unusable
        emptyCompletion, // the model answered with nothing but white space
        cancelled,       // the caller cancelled the request; never shown, the result is dropped
    };

    static LLMError badResponse(int status, const QString& body);
    // A platform failure; `message` is its human-readable description.
    static LLMError transport(QNetworkReply::NetworkError code, const QString& message);
    static LLMError airgapBlocked() { return LLMError(Kind::airgapBlocked); }
    static LLMError noProvider() { return LLMError(Kind::noProvider); }
    static LLMError missingAPIKey() { return LLMError(Kind::missingAPIKey); }
    static LLMError missingEndpoint() { return LLMError(Kind::missingEndpoint); }
    static LLMError emptyCompletion() { return LLMError(Kind::emptyCompletion); }
    static LLMError cancelled() { return LLMError(Kind::cancelled); }

    Kind kind() const { return m_kind; }
    // badResponse: the HTTP status (-1 when the answer was not HTTP). Otherwise 0.
    int status() const { return m_status; }
    // badResponse: the whole answer body as text (invalid UTF-8 replaced by U+FFFD).
    const QString& body() const { return m_text; }
    // transport: the platform's error code and description.
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    const QString& transportMessage() const { return m_text; }

    bool isCancellation() const { return m_kind == Kind::cancelled; }
    // The managed service's answer for a used-up monthly allowance.
    bool isAllowanceExhausted() const { return m_kind == Kind::badResponse && m_status == 402; }

    // The text shown to the user, e.g. "Provider returned HTTP 401: …" (at most 300 characters
    // of the body) or "Network error: …".
    QString errorDescription() const;

    // A copy whose body and message no longer contain `secret` (each occurrence becomes "••••").
    // Servers sometimes echo the credential they were sent; it must not reach the screen or logs.
    LLMError redacting(const QString& secret) const;

    bool operator==(const LLMError&) const = default;

private:
    explicit LLMError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    int m_status = 0;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QString m_text;
};

} // namespace kelvo
