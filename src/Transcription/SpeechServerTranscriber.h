#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace kelvo {

// Transcription on the user's own speech server: any server that takes the OpenAI audio
// transcription request at "<base>/v1/audio/transcriptions". The request is the cloud
// transcriber's multipart WAV upload with the user's model name, and the key as a bearer token
// only when one is set. The server may run on this computer or on the local network:
//  - with the airgap on only this computer ("localhost", 127.0.0.1, ::1) is reached;
//  - plain http is used only for this computer or a private address typed as a number (see
//    NetworkAddress), every redirect included; anything else must be https.
class SpeechServerTranscriber {
public:
    // The base address as the user typed it, checked: the transcription resource, or the reason it
    // can't be used (a sentence for the user).
    struct Endpoint {
        std::optional<QUrl> url;
        QString problem;
    };

    // "http://192.168.1.20:8000", with or without a trailing "/" or "/v1", becomes
    // ".../v1/audio/transcriptions"; a path before it is kept ("https://host/speech" gives
    // "https://host/speech/v1/audio/transcriptions"), and an address already ending in
    // "/v1/audio/transcriptions" is taken as it is. Refused: an empty text, a scheme other than
    // http and https, no host, a user name or password in the address, and plain http to anything
    // but this computer or a private address.
    static Endpoint endpointFor(const QString& typed);

    // `endpoint` is a transcription resource from endpointFor(); `modelName` is sent as "model"
    // (left out when empty; white space and line breaks are collapsed); `apiKey` may be empty.
    SpeechServerTranscriber(QUrl endpoint, QString modelName, QString apiKey, QNetworkAccessManager* network,
                            HttpOptions options = defaultOptions());

    // The cloud transcriber's time-out and answer limit; loopback passes the airgap; plain http only
    // to this computer or the local network.
    static HttpOptions defaultOptions();

    // Transcribes 16 kHz mono samples; `languageHint` is sent when not empty. An empty clip gives
    // the empty text without a request. Errors are the cloud transcriber's (LLMError); the
    // transcriber must stay alive until the task has finished.
    QCoro::Task<LLMResult<QString>> transcribe(std::vector<float> samples,
                                               std::optional<QString> languageHint) const;

    // The transcript of a 2xx answer in any of the forms the API gives: "json" ({"text": …}),
    // "verbose_json" ("text", or else the "segments" texts joined) and "text" (the plain body).
    // The Content-Type decides, and a body that is a JSON object is read as one whatever its type
    // says; a web page or a JSON object without text is no transcript. The text is trimmed.
    static std::optional<QString> decodeAnswer(const QByteArray& body, const QByteArray& contentType);

    // True for failures that mean the server could not be reached or could not serve just now —
    // no connection, no such host, time-out, dropped connection, a 5xx status or 429 — for which a
    // dictation falls back to the engine on this computer. Refusals of the request (401, 403, 404,
    // 400…), answers that are no transcript, the airgap, insecure addresses and cancellation are
    // not: they need the user to fix something, and a quiet fallback would hide that.
    static bool isUnreachable(const LLMError& error);

    const QUrl& endpoint() const { return m_endpoint; }

private:
    QUrl m_endpoint;
    QString m_model;
    QString m_apiKey;
    QNetworkAccessManager* m_network;
    HttpOptions m_options;
};

} // namespace kelvo
