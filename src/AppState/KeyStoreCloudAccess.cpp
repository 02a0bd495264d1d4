#include "AppState/KeyStoreCloudAccess.h"

#include "AI/ManagedCloud.h"
#include "AI/ProviderEndpoints.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"

namespace kelvo {

KeyStoreCloudAccess::KeyStoreCloudAccess(UserDefaults& defaults,
                                         std::function<std::optional<QString>()> managedCredential)
    : m_defaults(defaults), m_managedCredential(std::move(managedCredential)) {}

std::optional<QUrl> KeyStoreCloudAccess::managedBaseURL() const {
    return ManagedCloud::baseURL(
        m_defaults.stringValue(ManagedCloud::baseURLSettingKey()).value_or(QString()));
}

std::optional<QString> KeyStoreCloudAccess::managedCredential() const {
    return m_managedCredential ? m_managedCredential() : std::nullopt;
}

std::optional<QString> KeyStoreCloudAccess::anthropicKey() const {
    return KeychainStore::load(KeychainStore::Key::anthropicAPIKey);
}

std::optional<QString> KeyStoreCloudAccess::openAIKey() const {
    return KeychainStore::load(KeychainStore::Key::openAIAPIKey);
}

QUrl KeyStoreCloudAccess::openAITranscriptionEndpoint() const {
    return ProviderEndpoints::openAITranscriptions();
}

} // namespace kelvo
