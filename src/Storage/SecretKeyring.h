#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// The desktop's keyring (the Secret Service, org.freedesktop.secrets) as the key store sees it: named
// secrets that the keyring keeps encrypted under the user's login. The real one lives in
// Platform/Desktop; FakeSecretKeyring stands in for it in tests.
class SecretKeyring {
public:
    virtual ~SecretKeyring() = default;

    // True when a Secret Service answers on the session bus right now.
    virtual bool isAvailable() = 0;
    // The secret stored under `entry`; nothing when there is none or the keyring could not be
    // asked (then `error`, when given, says why).
    virtual std::optional<QString> read(const QString& entry, QString* error) = 0;
    // Stores (or replaces) the secret under `entry`; false with `error` when it failed.
    virtual bool write(const QString& entry, const QString& secret, QString* error) = 0;
    // Deletes the secret under `entry` (absent is fine); false with `error` when it failed.
    virtual bool remove(const QString& entry, QString* error) = 0;
};

} // namespace kelvo
