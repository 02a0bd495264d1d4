#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMResult.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace kelvo {

// The one place where the AI and transcription layers talk HTTP. Every request:
//  - is refused with LLMError::airgapBlocked before anything is sent when the airgap switch is on
//    (loopback hosts pass when HttpOptions::loopbackPassesAirgap); redirects (at most 10) are held
//    to the same rule, never lead from https to http and drop credentials when they leave the
//    origin;
//  - with HttpOptions::plainHttpOnlyToLocal, is refused before it is sent when a hop is plain http
//    to anything but this computer or a private address (transport(ProtocolUnknownError, …));
//  - goes to loopback and private addresses without a proxy, elsewhere through the system's
//    (LocalNetworkProxyFactory);
//  - verifies TLS peers (never relaxed);
//  - fails after HttpOptions::timeout without data moving;
//  - is aborted when HttpOptions::cancel is cancelled, ending with LLMError::cancelled();
//  - reads the answer as it arrives and aborts it once it grows past HttpOptions::maxAnswerBytes
//    (or announces a longer Content-Length), ending with transport(UnknownContentError, "The
//    server's answer was larger than …"). Nothing thrown while reading leaves the event loop.
// Outcomes: 2xx gives the body; another status gives badResponse(status, body as UTF-8 text);
// a failure without an HTTP answer gives transport(…); a finished non-HTTP answer gives
// badResponse(-1, "No HTTP response").
class HttpTransport {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // POST with "Content-Type: application/json" followed by `headers`.
    static QCoro::Task<LLMResult<QByteArray>> postJSON(QNetworkAccessManager* network, QUrl url,
                                                       Headers headers, QByteArray body,
                                                       HttpOptions options = {});

    // Any method; the request's own headers are sent as they are.
    static QCoro::Task<LLMResult<QByteArray>> send(QNetworkAccessManager* network, QNetworkRequest request,
                                                   QByteArray method, QByteArray body, HttpOptions options);

    // A 2xx answer with its Content-Type header (empty when the server sent none).
    struct Answer {
        QByteArray body;
        QByteArray contentType;
    };
    // As send(), keeping the answer's Content-Type.
    static QCoro::Task<LLMResult<Answer>> exchange(QNetworkAccessManager* network, QNetworkRequest request,
                                                   QByteArray method, QByteArray body, HttpOptions options);

    // The text of the refusal of a plain-http hop under HttpOptions::plainHttpOnlyToLocal.
    static QString plainHttpRefusal();

    // True when the airgap switch (read now) lets a request to `url` go out.
    static bool airgapAllows(const QUrl& url, bool loopbackPasses);
};

} // namespace kelvo
