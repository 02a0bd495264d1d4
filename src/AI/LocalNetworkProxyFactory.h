#pragma once

#include <QNetworkProxyFactory>

namespace kelvo {

// The process's proxy rule: requests to this computer and to private addresses
// (NetworkAddress::isLoopback, NetworkAddress::isPrivate — the addresses plain http may reach) go
// straight to their host; everything else uses the system's proxy settings (http_proxy, https_proxy
// and no_proxy, or the desktop's). A proxy is someone else's machine: it must not see a local speech
// server's audio and key sent in the clear.
class LocalNetworkProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // Makes this the application's proxy factory (once per process; later calls do nothing). Every
    // QNetworkAccessManager without a proxy of its own follows it.
    static void install();
};

} // namespace kelvo
