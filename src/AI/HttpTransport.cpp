#include "AI/HttpTransport.h"

#include "AI/LocalNetworkProxyFactory.h"
#include "AI/NetworkAddress.h"
#include "Models/NetworkPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace kelvo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

// Browsers and Qt stop after this many hops; API servers redirect once at most.
constexpr int kMaxRedirects = 10;

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The request for the next hop of a redirect. 303, and 301/302 after a POST, continue as a GET
// without a body (what browsers do); 307 and 308 repeat the method and body. Credentials stay with
// the origin they were meant for: a hop to another origin drops them.
QNetworkRequest followRedirect(QNetworkRequest request, const QUrl& target, int code, QByteArray& method,
                               QByteArray& body) {
    if (code == 303 || ((code == 301 || code == 302) && method == "POST")) {
        method = "GET";
        body.clear();
        request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        request.setRawHeader("Content-Type", QByteArray());
    }
    if (!sameOrigin(request.url(), target)) {
        for (const char* name : {"Authorization", "x-api-key", "api-key", "Cookie"})
            request.setRawHeader(name, QByteArray());
    }
    request.setUrl(target);
    return request;
}

// Network-level failures (connection, time-out, TLS, proxy) as opposed to HTTP statuses that Qt
// also reports as errors.
bool isConnectionLevel(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// "4 MB", "512 KB": the limit as the user reads it.
QString sizeText(qint64 bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

LLMError answerTooLarge(qint64 limit) {
    return LLMError::transport(
        QNetworkReply::UnknownContentError,
        QStringLiteral(
            "The server\u2019s answer was larger than %1, so it was not read. Check the endpoint address.")
            .arg(sizeText(limit)));
}

// Qt buffers at most this much of an answer before it waits for us to read; we read every piece as
// it arrives, so memory stays at the answer limit plus this.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// The body of one reply, read as it arrives and held to a limit. The reply's signals call in here
// from the event loop, so nothing may throw out of it: running out of memory counts as too large.
struct AnswerReader {
    qint64 limit = 0;
    QByteArray body;
    bool tooLarge = false;

    // Takes what the reply has; past the limit the reply is aborted (queued, so the abort does not
    // run inside the reply's own signal) and nothing more is read.
    void take(QNetworkReply* reply) noexcept {
        if (tooLarge)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        if (available > limit - body.size())
            return refuse(reply);
        try {
            body.append(reply->read(available));
        } catch (...) {
            refuse(reply);
        }
    }

    // An announced length past the limit is refused before any of the body arrives.
    void checkAnnouncedLength(QNetworkReply* reply) noexcept {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 announced = length.toLongLong(&ok);
        if (length.isValid() && ok && announced > limit)
            refuse(reply);
    }

    void refuse(QNetworkReply* reply) noexcept {
        tooLarge = true;
        body = QByteArray();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
};

LLMError transportError(const QNetworkReply& reply, const QUrl& url) {
    if (reply.error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer time-out aborts a reply without the caller's token being cancelled.
        return LLMError::transport(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    QString message = reply.errorString();
    if (!url.password().isEmpty())
        message.replace(url.password(), QStringLiteral("••••"));
    return LLMError::transport(reply.error(), message);
}

} // namespace

bool HttpTransport::airgapAllows(const QUrl& url, bool loopbackPasses) {
    if (!NetworkPolicy::airgap())
        return true;
    return loopbackPasses && NetworkPolicy::isLoopback(url);
}

QCoro::Task<LLMResult<QByteArray>> HttpTransport::postJSON(QNetworkAccessManager* network, QUrl url,
                                                           Headers headers, QByteArray body,
                                                           HttpOptions options) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    co_return co_await send(network, std::move(request), "POST", std::move(body), std::move(options));
}

QString HttpTransport::plainHttpRefusal() {
    return QStringLiteral("Plain http is only used for this computer or an address on your local "
                          "network (such as 192.168.1.20); use an https:// address.");
}

QCoro::Task<LLMResult<QByteArray>> HttpTransport::send(QNetworkAccessManager* network,
                                                       QNetworkRequest request, QByteArray method,
                                                       QByteArray body, HttpOptions options) {
    LLMResult<Answer> answer = co_await exchange(network, std::move(request), std::move(method),
                                                 std::move(body), std::move(options));
    if (!answer)
        co_return answer.error();
    co_return std::move(answer.value().body);
}

QCoro::Task<LLMResult<HttpTransport::Answer>> HttpTransport::exchange(QNetworkAccessManager* network,
                                                                      QNetworkRequest request,
                                                                      QByteArray method, QByteArray body,
                                                                      HttpOptions options) {
    // Local and private hosts are reached without the system's proxy.
    LocalNetworkProxyFactory::install();
    const QUrl firstUrl = request.url();
    // The switch is read once; flipping it while the request runs does not affect this request.
    const bool airgap = NetworkPolicy::airgap();
    const bool loopbackPasses = options.loopbackPassesAirgap;
    const auto blockedByAirgap = [&](const QUrl& url) {
        return airgap && !(loopbackPasses && NetworkPolicy::isLoopback(url));
    };
    const auto insecureHop = [&](const QUrl& url) {
        return options.plainHttpOnlyToLocal && !NetworkAddress::allowsPlainHttp(url);
    };
    const auto refuseInsecure = [](bool redirected) {
        return LLMError::transport(
            QNetworkReply::ProtocolUnknownError,
            redirected ? QStringLiteral("The server redirected to a plain-http address outside your local "
                                        "network.")
                       : plainHttpRefusal());
    };
    if (blockedByAirgap(firstUrl))
        co_return LLMError::airgapBlocked();
    if (insecureHop(firstUrl))
        co_return refuseInsecure(false);
    if (isCancelled(options.cancel))
        co_return LLMError::cancelled();

    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    // Redirects are followed here, not by Qt: each hop is checked before anything is sent to it,
    // and Qt's own follow-up, which waits on the main thread to approve the hop, could send the
    // request a second time when that thread was slow to answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
#if QT_CONFIG(ssl)
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
#endif

    for (int hop = 0;; ++hop) {
        const QUrl url = request.url();
        std::unique_ptr<QNetworkReply, DeleteLater> owned(network->sendCustomRequest(request, method, body));
        QNetworkReply* reply = owned.get();
        if (options.cancel)
            QObject::connect(options.cancel.get(), &CancellationToken::cancelled, reply,
                             [reply] { reply->abort(); });
        auto answer = std::make_shared<AnswerReader>();
        answer->limit = std::max<qint64>(0, options.maxAnswerBytes);
        reply->setReadBufferSize(kReadBufferBytes);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [reply, answer] { answer->checkAnnouncedLength(reply); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, answer] { answer->take(reply); });

        co_await reply;

        if (isCancelled(options.cancel))
            co_return LLMError::cancelled();
        answer->take(reply);
        if (answer->tooLarge)
            co_return answerTooLarge(answer->limit);

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isConnectionLevel(reply->error()) ||
            (!status.isValid() && reply->error() != QNetworkReply::NoError))
            co_return transportError(*reply, url);
        if (!status.isValid())
            co_return LLMError::badResponse(-1, QStringLiteral("No HTTP response"));

        const int code = status.toInt();
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (code >= 300 && code <= 399 && location.isValid()) {
            const QUrl target = url.resolved(location.toUrl());
            if (url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https")) {
                co_return LLMError::transport(
                    QNetworkReply::InsecureRedirectError,
                    QStringLiteral("The server redirected to an insecure (http) address."));
            }
            if (blockedByAirgap(target))
                co_return LLMError::airgapBlocked();
            if (insecureHop(target))
                co_return refuseInsecure(true);
            if (hop >= kMaxRedirects || !target.isValid()) {
                co_return LLMError::transport(QNetworkReply::TooManyRedirectsError,
                                              QStringLiteral("The server redirected too many times."));
            }
            request = followRedirect(std::move(request), target, code, method, body);
            continue;
        }

        QByteArray text = std::move(answer->body);
        if (code >= 200 && code <= 299)
            co_return Answer{std::move(text), reply->rawHeader("Content-Type")};
        co_return LLMError::badResponse(code, QString::fromUtf8(text));
    }
}

} // namespace kelvo
