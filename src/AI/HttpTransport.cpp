#include "AI/HttpTransport.h"

#include "Models/NetworkPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace kelvo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

enum class RedirectRefusal { none, airgap, insecure };

// Network-level failures (connection, time-out, TLS, proxy) as opposed to HTTP statuses that Qt
// also reports as errors.
bool isConnectionLevel(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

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

QCoro::Task<LLMResult<QByteArray>> HttpTransport::send(QNetworkAccessManager* network,
                                                       QNetworkRequest request, QByteArray method,
                                                       QByteArray body, HttpOptions options) {
    const QUrl url = request.url();
    // The switch is read once; flipping it while the request runs does not affect this request.
    const bool airgap = NetworkPolicy::airgap();
    const bool loopbackPasses = options.loopbackPassesAirgap;
    if (airgap && !(loopbackPasses && NetworkPolicy::isLoopback(url)))
        co_return LLMError::airgapBlocked();
    if (isCancelled(options.cancel))
        co_return LLMError::cancelled();

    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
#if QT_CONFIG(ssl)
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
#endif

    std::unique_ptr<QNetworkReply, DeleteLater> owned(network->sendCustomRequest(request, method, body));
    QNetworkReply* reply = owned.get();

    auto refusal = std::make_shared<RedirectRefusal>(RedirectRefusal::none);
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, refusal, airgap, loopbackPasses](const QUrl& target) {
                         const QUrl from = reply->url();
                         if (from.scheme() == QLatin1String("https") &&
                             target.scheme() != QLatin1String("https")) {
                             *refusal = RedirectRefusal::insecure;
                             reply->abort();
                         } else if (airgap && !(loopbackPasses && NetworkPolicy::isLoopback(target))) {
                             *refusal = RedirectRefusal::airgap;
                             reply->abort();
                         } else {
                             emit reply->redirectAllowed();
                         }
                     });
    if (options.cancel)
        QObject::connect(options.cancel.get(), &CancellationToken::cancelled, reply,
                         [reply] { reply->abort(); });

    co_await reply;

    if (isCancelled(options.cancel))
        co_return LLMError::cancelled();
    if (*refusal == RedirectRefusal::airgap)
        co_return LLMError::airgapBlocked();
    if (*refusal == RedirectRefusal::insecure) {
        co_return LLMError::transport(QNetworkReply::InsecureRedirectError,
                                      QStringLiteral("The server redirected to an insecure (http) address."));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isConnectionLevel(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        co_return transportError(*reply, url);
    if (!status.isValid())
        co_return LLMError::badResponse(-1, QStringLiteral("No HTTP response"));

    const int code = status.toInt();
    QByteArray answer = reply->readAll();
    if (code >= 200 && code <= 299)
        co_return answer;
    co_return LLMError::badResponse(code, QString::fromUtf8(answer));
}

} // namespace kelvo
