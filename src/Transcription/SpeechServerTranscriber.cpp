/*
 * Sends recorded audio to a speech server chosen by the user and reads the transcript from its
 * answer. endpointFor turns typed text into a full request address or a message for the user;
 * transcribe checks that address again, uploads the samples as a WAV form and passes the answer to
 * decodeAnswer. Request failures are returned as LLMError values with the key redacted, and
 * isUnreachable sorts such errors into those where the server could not serve the request and the
 * rest.
 */
#include "Transcription/SpeechServerTranscriber.h"

#include "AI/HttpTransport.h"
#include "AI/NetworkAddress.h"
#include "Transcription/CloudTranscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

namespace kelvo {

namespace {

const QString kTranscriptionsPath = QStringLiteral("/v1/audio/transcriptions");

const QString kExample = QStringLiteral("http://192.168.1.20:8000");

// The transcript inside a JSON answer: "text", or else the texts of "segments" in order.
std::optional<QString> textOfObject(const QJsonObject& object) {
    const QJsonValue text = object.value(QLatin1String("text"));
    // An empty string still counts as a transcript, so silence gives empty text and not a bad
    // answer.
    if (text.isString())
        return text.toString().trimmed();
    const QJsonValue segments = object.value(QLatin1String("segments"));
    if (!segments.isArray())
        return std::nullopt;
    QString joined;
    for (const QJsonValue& segment : segments.toArray()) {
        const QJsonValue piece = segment.toObject().value(QLatin1String("text"));
        // One segment without a text string rejects the whole answer, as joining the others would
        // silently lose words.
        if (!piece.isString())
            return std::nullopt;
        // Segment texts carry their own leading space, as the model wrote them.
        joined += piece.toString();
    }
    return joined.trimmed();
}

bool looksLikeWebPage(const QByteArray& body) {
    // The first 64 bytes are enough to recognise a page, and trimming them allows for blank lines
    // before the tag.
    const QByteArray start = body.left(64).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

} // namespace

SpeechServerTranscriber::Endpoint SpeechServerTranscriber::endpointFor(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("Enter your speech server’s address, e.g. %1.").arg(kExample)};
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {std::nullopt,
                QStringLiteral("Start the speech server’s address with http:// or https://, e.g. %1.")
                    .arg(kExample)};
    if (!url.userInfo().isEmpty())
        return {std::nullopt, QStringLiteral("Leave the user name and password out of the speech server’s "
                                             "address; put a key in the key field instead.")};
    if (!NetworkAddress::allowsPlainHttp(url))
        return {std::nullopt,
                QStringLiteral("Use https:// for the speech server at “%1”. Plain http is only used for "
                               "this computer or a local-network address typed as numbers (such as "
                               "192.168.1.20), where nothing crosses the internet unencrypted.")
                    .arg(url.host())};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // A path that is already complete is left alone, so passing a returned address in again gives
    // the same path.
    if (!path.endsWith(kTranscriptionsPath)) {
        if (path.endsWith(QLatin1String("/v1")))
            path.chop(3);
        path += kTranscriptionsPath;
    }
    url.setPath(path);
    // The fragment is dropped, while a query the user typed stays in the address.
    url.setFragment(QString());
    return {url, QString()};
}

// The endpoint is used as given, so its path must already be complete, as endpointFor returns it.
// simplified() also turns line breaks inside the model name into single spaces.
SpeechServerTranscriber::SpeechServerTranscriber(QUrl endpoint, QString modelName, QString apiKey,
                                                 QNetworkAccessManager* network, HttpOptions options)
    : m_endpoint(std::move(endpoint)), m_model(modelName.simplified()), m_apiKey(std::move(apiKey)),
      m_network(network), m_options(std::move(options)) {}

HttpOptions SpeechServerTranscriber::defaultOptions() {
    return HttpOptions{.timeout = HttpOptions::transcriptionTimeout,
                       .cancel = {},
                       .loopbackPassesAirgap = true,
                       .maxAnswerBytes = HttpOptions::transcriptionAnswerLimit,
                       .plainHttpOnlyToLocal = true};
}

QCoro::Task<LLMResult<QString>>
SpeechServerTranscriber::transcribe(std::vector<float> samples, std::optional<QString> languageHint) const {
    // The address rules hold even for an empty clip, so a test or a quiet dictation says at once
    // what is wrong with the address.
    if (!m_endpoint.isValid() || m_endpoint.host().isEmpty())
        co_return LLMError::missingEndpoint();
    if (!HttpTransport::airgapAllows(m_endpoint, m_options.loopbackPassesAirgap))
        co_return LLMError::airgapBlocked();
    // Repeats the rule from endpointFor, because the constructor accepts an address that did not
    // pass through it.
    if (m_options.plainHttpOnlyToLocal && !NetworkAddress::allowsPlainHttp(m_endpoint))
        co_return LLMError::transport(QNetworkReply::ProtocolUnknownError, HttpTransport::plainHttpRefusal());
    if (samples.empty())
        co_return QString();

    const QString key = m_apiKey;
    const QByteArray boundary = CloudTranscriber::makeBoundary();
    QByteArray body = CloudTranscriber::multipartBody(boundary, CloudTranscriber::wavData(samples, 16000),
                                                      languageHint, m_model);
    // The body now holds the audio, so the samples are released before the wait for the server.
    samples = {};
    QNetworkRequest request(m_endpoint);
    if (!key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);

    const LLMResult<HttpTransport::Answer> answer =
        co_await HttpTransport::exchange(m_network, std::move(request), "POST", std::move(body), m_options);
    // An error can quote what the server sent back, which may include the key, so the key is taken
    // out before the error leaves here.
    if (!answer)
        co_return answer.error().redacting(key);
    const std::optional<QString> text = decodeAnswer(answer.value().body, answer.value().contentType);
    // The exchange succeeded but held no transcript. Status 200 keeps isUnreachable false for this
    // error, since it accepts only 429 and 500 to 599.
    if (!text)
        co_return LLMError::badResponse(200, QString::fromUtf8(answer.value().body)).redacting(key);
    co_return *text;
}

// Tries the body as a JSON object first, whatever its declared type, so JSON labelled text/plain
// is still read. Other bodies pass as plain text only when nothing marks them as something else.
std::optional<QString> SpeechServerTranscriber::decodeAnswer(const QByteArray& body,
                                                             const QByteArray& contentType) {
    // Parameters and case are removed, so "Text/HTML; charset=utf-8" compares as text/html. A
    // missing header gives an empty type.
    const QByteArray type = contentType.split(';').constFirst().trimmed().toLower();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return textOfObject(document.object());
    // Declared JSON that is not an object, such as an array or a cut-off answer, must not end up
    // as dictated text; nor must a login or error page.
    if (type.contains("json") || type == "text/html" || looksLikeWebPage(body))
        return std::nullopt;
    // An empty type is let through as plain text, while a named type outside text/ is refused.
    if (!type.isEmpty() && !type.startsWith("text/"))
        return std::nullopt;
    return QString::fromUtf8(body).trimmed();
}

// True for failed connections, timeouts and proxy failures, and for answers that say the server is
// failing or busy: 503 and 429 count, 401 and 404 do not. Other transport errors, including the
// plain-http refusal from transcribe, give false.
bool SpeechServerTranscriber::isUnreachable(const LLMError& error) {
    switch (error.kind()) {
    case LLMError::Kind::transport:
        switch (error.networkError()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
        }
    case LLMError::Kind::badResponse:
        return (error.status() >= 500 && error.status() <= 599) || error.status() == 429;
    default:
        return false;
    }
}

} // namespace kelvo
