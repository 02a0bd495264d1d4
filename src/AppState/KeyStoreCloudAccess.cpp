/*
 * Answers credential and address queries by forwarding to the managed cloud settings, the key
 * store and the endpoint table. The class has no fields, so each call asks the source again.
 */
#include "AppState/KeyStoreCloudAccess.h"

#include "AI/ManagedCloud.h"
#include "AI/ProviderEndpoints.h"
#include "Storage/KeychainStore.h"

namespace kelvo {

std::optional<QUrl> KeyStoreCloudAccess::managedBaseURL() const {
    return ManagedCloud::baseURL();
}

std::optional<QString> KeyStoreCloudAccess::managedCredential() const {
    return ManagedCloud::credential();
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

std::optional<QString> KeyStoreCloudAccess::speechServerKey() const {
    // The speech server has its own key slot, so the OpenAI key is not sent in its place.
    return KeychainStore::load(KeychainStore::Key::speechServerAPIKey);
}

} // namespace kelvo
