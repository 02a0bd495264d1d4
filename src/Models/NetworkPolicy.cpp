/*
 * Holds one atomic flag shared by all threads and classifies URLs by host text alone, without
 * resolving names.
 */
#include "Models/NetworkPolicy.h"

#include <atomic>

namespace kelvo {

namespace {
std::atomic<bool> g_airgap{false};
}

bool NetworkPolicy::airgap() {
    return g_airgap.load(std::memory_order_acquire);
}

void NetworkPolicy::setAirgap(bool on) {
    // Pairs with the acquire load: a thread that sees the new value also sees writes made before
    // it.
    g_airgap.store(on, std::memory_order_release);
}

bool NetworkPolicy::isLoopback(const QUrl& url) {
    // QUrl::host() gives IPv6 addresses without their brackets.
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

} // namespace kelvo
