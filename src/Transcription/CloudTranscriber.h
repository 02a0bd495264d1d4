#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <span>
#include <vector>

class QNetworkAccessManager;

namespace kelvo {

// Sends a clip to a speech-to-text service (OpenAI's transcription endpoint, or the managed
// service, which takes the same request with the account credential) as a 16-bit WAV file in a
// multipart upload, and returns the text.
class CloudTranscriber {
public:
    // Where a cloud dictation goes: the managed service when it is configured and a credential is
    // present, else OpenAI with the user's key.
    struct Route {
        QUrl endpoint;
        QString apiKey;
        bool managed = false;
    };

    static QString model() { return QStringLiteral("gpt-4o-transcribe"); }

    // `endpoint` is the transcription resource; `options` default to the 60 s time-out, the
    // transcription answer limit and no exception for loopback hosts while the airgap is on.
    CloudTranscriber(QString apiKey, QUrl endpoint, QNetworkAccessManager* network,
                     HttpOptions options = defaultOptions());
    CloudTranscriber(const Route& route, QNetworkAccessManager* network,
                     HttpOptions options = defaultOptions());

    static HttpOptions defaultOptions() {
        return HttpOptions{.timeout = HttpOptions::transcriptionTimeout,
                           .cancel = {},
                           .loopbackPassesAirgap = false,
                           .maxAnswerBytes = HttpOptions::transcriptionAnswerLimit};
    }

    // Chooses the route: `managedBase` (ManagedCloud::baseURL) with a non-empty `managedCredential`
    // wins; otherwise a non-empty `openAIKey` with `openAIEndpoint`; otherwise missingAPIKey.
    static LLMResult<Route> chooseRoute(const std::optional<QUrl>& managedBase,
                                        const std::optional<QString>& managedCredential,
                                        const std::optional<QString>& openAIKey, const QUrl& openAIEndpoint);

    // The route of the running app: ManagedCloud::baseURL() and credential(), else the stored
    // OpenAI key with OpenAI's transcription endpoint.
    static LLMResult<Route> standardRoute();

    // Transcribes 16 kHz mono samples; `languageHint` (a language code) is sent when not empty.
    // Fails with airgapBlocked while the airgap is on (whatever the host), missingAPIKey for an
    // empty key; an empty clip gives the empty text without a request. The transcriber must stay
    // alive until the task has finished.
    QCoro::Task<LLMResult<QString>> transcribe(std::vector<float> samples,
                                               std::optional<QString> languageHint) const;

    // A 44-byte PCM WAV header (mono, 16 bit) followed by the samples, each clamped to −1…1,
    // multiplied by 32767 and truncated toward zero.
    static QByteArray wavData(std::span<const float> samples, int sampleRate);
    // "Boundary-" followed by a fresh upper-case UUID.
    static QByteArray makeBoundary();
    // The multipart form: "model", "response_format" ("json"), "language" (when given and not
    // empty) and the file part "audio.wav".
    static QByteArray multipartBody(const QByteArray& boundary, const QByteArray& wav,
                                    const std::optional<QString>& languageHint);
    // The same form naming another model; an empty `modelName` leaves the "model" part out.
    static QByteArray multipartBody(const QByteArray& boundary, const QByteArray& wav,
                                    const std::optional<QString>& languageHint, const QString& modelName);

    // The transcript of a 2xx answer: the string "text" of the JSON object, trimmed; nothing when
    // the answer is not such an object.
    static std::optional<QString> decodeAnswer(const QByteArray& body);

    const QUrl& endpoint() const { return m_endpoint; }

private:
    QString m_apiKey;
    QUrl m_endpoint;
    QNetworkAccessManager* m_network;
    HttpOptions m_options;
};

} // namespace kelvo
