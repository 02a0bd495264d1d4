#pragma once

#include "AppState/CloudAccess.h"

#include <functional>

namespace kelvo {

class UserDefaults;

// Cloud credentials from the encrypted key store, and the managed service's address from the
// "managedCloudBaseURL" setting (or the build). Where the managed account credential comes from is
// left to the caller; without one the managed service is simply not used.
class KeyStoreCloudAccess final : public CloudAccess {
public:
    explicit KeyStoreCloudAccess(UserDefaults& defaults,
                                 std::function<std::optional<QString>()> managedCredential = {});

    std::optional<QUrl> managedBaseURL() const override;
    std::optional<QString> managedCredential() const override;
    std::optional<QString> anthropicKey() const override;
    std::optional<QString> openAIKey() const override;
    QUrl openAITranscriptionEndpoint() const override;

private:
    UserDefaults& m_defaults;
    std::function<std::optional<QString>()> m_managedCredential;
};

} // namespace kelvo
