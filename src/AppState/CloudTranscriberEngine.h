/*
 * Adapts the cloud transcription client to the CloudEngine interface; the network manager is its
 * sole state, while credential and endpoint arrive with each call.
 */
#pragma once

#include "AppState/CloudEngine.h"

class QNetworkAccessManager;

namespace kelvo {

// Cloud transcription over the real multipart upload client.
class CloudTranscriberEngine final : public CloudEngine {
public:
    explicit CloudTranscriberEngine(QNetworkAccessManager* network) : m_network(network) {}

    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                       QString credential, QUrl endpoint,
                                       CancellationToken::Ptr cancel) override;

private:
    // Not deleted here, so it must outlive the transcriptions that use it.
    QNetworkAccessManager* m_network;
};

} // namespace kelvo
