#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kelvo {

// What the controller needs to know about cloud credentials: the managed transcription service
// (offered when it has a base address and the user has an account credential) and the user's own
// provider keys from the encrypted key store, and the key of the user's own speech server.
class CloudAccess {
public:
    virtual ~CloudAccess() = default;
    // Base address of the managed service; nothing when the build offers none.
    virtual std::optional<QUrl> managedBaseURL() const = 0;
    // The user's account credential for the managed service; nothing or empty when absent.
    virtual std::optional<QString> managedCredential() const = 0;
    // Stored provider keys; nothing when missing or unreadable.
    virtual std::optional<QString> anthropicKey() const = 0;
    virtual std::optional<QString> openAIKey() const = 0;
    // OpenAI's own transcription resource (used with the user's OpenAI key).
    virtual QUrl openAITranscriptionEndpoint() const = 0;
    // The key of the user's own speech server; nothing when none is stored.
    virtual std::optional<QString> speechServerKey() const = 0;
};

} // namespace kelvo
