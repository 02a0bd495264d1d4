/*
 * Answers each proxy query from the text of its URL, and consults the system's settings once the
 * address tests have failed.
 */
#include "AI/LocalNetworkProxyFactory.h"

#include "AI/NetworkAddress.h"

#include <mutex>

namespace kelvo {

QList<QNetworkProxy> LocalNetworkProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const QUrl url = query.url();
    if (NetworkAddress::isLoopback(url) || NetworkAddress::isPrivate(url))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return systemProxyForQuery(query);
}

void LocalNetworkProxyFactory::install() {
    static std::once_flag once;
    // Qt takes ownership of the factory, so nothing here deletes it.
    std::call_once(once,
                   [] { QNetworkProxyFactory::setApplicationProxyFactory(new LocalNetworkProxyFactory); });
}

} // namespace kelvo
