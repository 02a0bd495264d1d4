#pragma once

#include <QUrl>

namespace kelvo {

// The process-wide airgap switch. The settings store keeps it equal to the user's airgap setting;
// every outgoing request tests it first. Safe to read from any thread.
class NetworkPolicy {
public:
    static bool airgap();
    static void setAirgap(bool on);

    // True exactly when the URL's host, lower-cased, is "localhost", "127.0.0.1" or "::1".
    // A URL without a host is not loopback; names that merely resolve to loopback do not count.
    static bool isLoopback(const QUrl& url);
};

} // namespace kelvo
