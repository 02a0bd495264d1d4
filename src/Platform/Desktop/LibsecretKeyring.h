#pragma once

#include "Storage/SecretKeyring.h"

namespace kelvo {

// The desktop keyring through libsecret: each secret is an item of the default collection with
// the attribute entry=<name> under the schema "com.brisklander.kelvo.Secret", labelled
// "Voxtrel: <name>". Calls are synchronous (the keyring may show its own unlock prompt) and may
// come from any thread; isAvailable() waits at most 2 s for the service's answer.
class LibsecretKeyring final : public SecretKeyring {
public:
    bool isAvailable() override;
    std::optional<QString> read(const QString& entry, QString* error) override;
    bool write(const QString& entry, const QString& secret, QString* error) override;
    bool remove(const QString& entry, QString* error) override;
};

} // namespace kelvo
