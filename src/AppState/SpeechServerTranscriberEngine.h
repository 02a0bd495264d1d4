/*
 * Adapts the speech server client to the SpeechServerEngine interface; endpoint, model and key
 * come with each call, so changed settings need no new engine.
 */
#pragma once

#include "AppState/SpeechServerEngine.h"

class QNetworkAccessManager;

namespace kelvo {

// The speech server over the real multipart upload client.
class SpeechServerTranscriberEngine final : public SpeechServerEngine {
public:
    explicit SpeechServerTranscriberEngine(QNetworkAccessManager* network) : m_network(network) {}

    QCoro::Task<Answer> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                   QUrl endpoint, QString model, QString apiKey,
                                   CancellationToken::Ptr cancel) override;

private:
    // Borrowed, not owned: it has to outlive the running requests.
    QNetworkAccessManager* m_network;
};

} // namespace kelvo
