/*
 * Uploads a clip as a WAV file in a multipart form and reads the transcript from the JSON answer.
 * chooseRoute() settles the endpoint and key, which the constructor stores. transcribe() then
 * checks the airgap, the key and the clip, in that order, before it builds the body and awaits the
 * transport. Errors come back as LLMResult values, and those made from an answer or a failed
 * request pass through redacting() with the key.
 */
#include "Transcription/CloudTranscriber.h"

#include "AI/HttpTransport.h"
#include "AI/ManagedCloud.h"
#include "AI/ProviderEndpoints.h"
#include "Models/NetworkPolicy.h"
#include "Storage/KeychainStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvo {

namespace {

// Writes the low byte first by shifting, so the result doesn't depend on the byte order of the
// machine.
void appendLE32(QByteArray& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(bytes, 4);
}

void appendLE16(QByteArray& out, std::uint16_t v) {
    const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
    out.append(bytes, 2);
}

} // namespace

CloudTranscriber::CloudTranscriber(QString apiKey, QUrl endpoint, QNetworkAccessManager* network,
                                   HttpOptions options)
    : m_apiKey(std::move(apiKey)), m_endpoint(std::move(endpoint)), m_network(network),
      m_options(std::move(options)) {}

CloudTranscriber::CloudTranscriber(const Route& route, QNetworkAccessManager* network, HttpOptions options)
    : CloudTranscriber(route.apiKey, route.endpoint, network, std::move(options)) {}

LLMResult<CloudTranscriber::Route>
CloudTranscriber::chooseRoute(const std::optional<QUrl>& managedBase,
                              const std::optional<QString>& managedCredential,
                              const std::optional<QString>& openAIKey, const QUrl& openAIEndpoint) {
    // A managed base without a usable credential is no error here; the choice falls through to the
    // user's own key.
    if (managedBase && managedCredential && !managedCredential->isEmpty()) {
        return Route{ManagedCloud::transcriptionURL(*managedBase), *managedCredential, true};
    }
    if (openAIKey && !openAIKey->isEmpty())
        return Route{openAIEndpoint, *openAIKey, false};
    return LLMError::missingAPIKey();
}

LLMResult<CloudTranscriber::Route> CloudTranscriber::standardRoute() {
    const std::optional<QUrl> managed = ManagedCloud::baseURL();
    // The managed credential is looked up only when a managed base is configured.
    return chooseRoute(managed, managed ? ManagedCloud::credential() : std::nullopt,
                       KeychainStore::load(KeychainStore::Key::openAIAPIKey),
                       ProviderEndpoints::openAITranscriptions());
}

QByteArray CloudTranscriber::wavData(std::span<const float> samples, int sampleRate) {
    // Two bytes for each sample: one second at 16000 Hz gives 32000.
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + samples.size() * 2));
    out.append("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    appendLE32(out, dataSize + 36);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    appendLE32(out, 16);
    appendLE16(out, 1); // integer PCM
    appendLE16(out, 1); // mono
    appendLE32(out, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second, which is the rate times the 2 bytes of a mono frame: 16000 gives 32000.
    // The next two fields are the frame size in bytes and the bits per sample.
    appendLE32(out, static_cast<std::uint32_t>(sampleRate) * 2);
    appendLE16(out, 2);
    appendLE16(out, 16);
    out.append("data", 4);
    appendLE32(out, dataSize);
    for (const float sample : samples) {
        // NaN counts as silence; everything else is clamped, scaled and truncated toward zero.
        const float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
        // Example: 0.5 gives 16383.5, stored as 16383 (bytes FF 3F). The range is symmetric: −1
        // gives −32767, so −32768 doesn't occur.
        const auto value = static_cast<std::int16_t>(clamped * 32767.0f);
        appendLE16(out, static_cast<std::uint16_t>(value));
    }
    return out;
}

// The random part makes it practically impossible for the delimiter to turn up inside the audio
// bytes, which would end the file part early.
QByteArray CloudTranscriber::makeBoundary() {
    return "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QByteArray CloudTranscriber::multipartBody(const QByteArray& boundary, const QByteArray& wav,
                                           const std::optional<QString>& languageHint) {
    return multipartBody(boundary, wav, languageHint, model());
}

QByteArray CloudTranscriber::multipartBody(const QByteArray& boundary, const QByteArray& wav,
                                           const std::optional<QString>& languageHint,
                                           const QString& modelName) {
    // Opens each part. In a part, the empty line ends the headers, and the line break after the
    // content belongs to the next delimiter, so the WAV bytes arrive unchanged.
    const QByteArray dash = "--" + boundary + "\r\n";
    QByteArray body;
    // The 600 bytes are room for the form text, so that appending the audio normally needs no
    // second allocation; a longer form still grows the array.
    body.reserve(wav.size() + 600);
    if (!modelName.isEmpty()) {
        body += dash;
        body += "Content-Disposition: form-data; name=\"model\"\r\n\r\n";
        body += modelName.toUtf8() + "\r\n";
    }
    body += dash;
    body += "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n";
    body += "json\r\n";
    if (languageHint && !languageHint->isEmpty()) {
        body += dash;
        body += "Content-Disposition: form-data; name=\"language\"\r\n\r\n";
        body += languageHint->toUtf8() + "\r\n";
    }
    body += dash;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n";
    // The two extra dashes at the end mark the close of the form.
    body += "--" + boundary + "--\r\n";
    return body;
}

QCoro::Task<LLMResult<QString>> CloudTranscriber::transcribe(std::vector<float> samples,
                                                             std::optional<QString> languageHint) const {
    // Cloud transcription has no loopback exception: with the airgap on nothing goes out.
    if (NetworkPolicy::airgap())
        co_return LLMError::airgapBlocked();
    if (m_apiKey.isEmpty())
        co_return LLMError::missingAPIKey();
    if (samples.empty())
        co_return QString();

    // A copy in the coroutine frame, needed again after the await to redact errors.
    const QString key = m_apiKey;
    const QByteArray boundary = makeBoundary();
    QByteArray body = multipartBody(boundary, wavData(samples, 16000), languageHint);
    samples = {}; // the WAV copy is all the request needs
    QNetworkRequest request(m_endpoint);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);

    const LLMResult<QByteArray> answer =
        co_await HttpTransport::send(m_network, std::move(request), "POST", std::move(body), m_options);
    if (!answer)
        co_return answer.error().redacting(key);
    const std::optional<QString> text = decodeAnswer(answer.value());
    // The transport's result holds just the body, so 200 stands in the error for a successful
    // answer that could not be decoded.
    if (!text)
        co_return LLMError::badResponse(200, QString::fromUtf8(answer.value())).redacting(key);
    co_return *text;
}

// Malformed JSON gives a null document, which is not an object and so ends as nothing. An empty
// "text" string is still a valid answer and gives the empty text.
std::optional<QString> CloudTranscriber::decodeAnswer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue text =
        document.isObject() ? document.object().value(QStringLiteral("text")) : QJsonValue();
    if (!text.isString())
        return std::nullopt;
    return text.toString().trimmed();
}

} // namespace kelvo
