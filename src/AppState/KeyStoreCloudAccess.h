#pragma once

#include "AppState/CloudAccess.h"

namespace kelvo {

// Cloud credentials of the running app: provider keys and the managed service's account
// credential from the encrypted key store, the managed service's address from the settings (or
// the build).
class KeyStoreCloudAccess final : public CloudAccess {
public:
    std::optional<QUrl> managedBaseURL() const override;
    std::optional<QString> managedCredential() const override;
    std::optional<QString> anthropicKey() const override;
    std::optional<QString> openAIKey() const override;
    QUrl openAITranscriptionEndpoint() const override;
    std::optional<QString> speechServerKey() const override;
};

} // namespace kelvo
