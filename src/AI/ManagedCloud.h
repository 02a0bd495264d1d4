#pragma once

#include "AI/HttpOptions.h"
#include "AI/LLMResult.h"
#include "AI/ManagedUsage.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace kelvo {

// The managed transcription service: transcribes with the cloud model on the user's behalf within
// a monthly allowance, authenticated by an account credential sent as a bearer token.
//
// Its address is ours to choose and no address or credential is built in: the base address comes
// from the "managedCloudBaseURL" setting, else from the build (CMake cache variable
// KELVO_MANAGED_CLOUD_URL, empty by default). Without either the service is not offered. The
// credential lives in the key store like the provider keys.
class ManagedCloud {
public:
    // Name of the setting that holds the base address.
    static QString baseURLSettingKey() { return QStringLiteral("managedCloudBaseURL"); }
    // The address given at build time (may be empty).
    static QString builtInBaseURL();

    // The base address from the setting's value (or the build's when that is empty). Only https
    // addresses with a host are accepted (the credential must not travel in the clear); plain
    // http is allowed for the local machine's own addresses.
    static std::optional<QUrl> baseURL(const QString& setting);
    static bool isConfigured(const QString& setting) { return baseURL(setting).has_value(); }
    // The same, read from the user's settings.
    static std::optional<QUrl> baseURL();
    static bool isConfigured() { return baseURL().has_value(); }
    // The account credential from the key store (KeychainStore::Key::managedCloudCredential);
    // nothing when it is missing, empty or unreadable.
    static std::optional<QString> credential();

    // The base address with "v1/audio/transcriptions" or "v1/usage" appended as path components.
    static QUrl transcriptionURL(const QUrl& base);
    static QUrl usageURL(const QUrl& base);

    // What the dictation shows when the service answers 402 and the device transcribes instead.
    static QString limitReachedMessage();

    // GET v1/usage with the credential (12 s time-out unless `options` says otherwise). Fails with
    // missingAPIKey for an empty credential, airgapBlocked while the airgap is on (no loopback
    // exception: this is a cloud service), badResponse for any status but 200 or an answer that
    // does not decode (then with status 200).
    static QCoro::Task<LLMResult<ManagedUsage>> fetchUsage(QNetworkAccessManager* network, QUrl base,
                                                           QString credential,
                                                           HttpOptions options = usageOptions());

    static HttpOptions usageOptions() {
        return HttpOptions{.timeout = HttpOptions::usageTimeout,
                           .cancel = {},
                           .loopbackPassesAirgap = false,
                           .maxAnswerBytes = HttpOptions::usageAnswerLimit};
    }
};

} // namespace kelvo
