#pragma once

#include "AppState/ParakeetEngine.h"

namespace kelvo {

class BatchTranscriber;
class SpeechModels;

// The Parakeet engine over the shared model store and the batch transcriber, both of which do
// their work on their own worker threads.
class ParakeetTranscriberEngine final : public ParakeetEngine {
public:
    ParakeetTranscriberEngine(SpeechModels& models, BatchTranscriber& batch)
        : m_models(models), m_batch(batch) {}

    QCoro::Task<TextResult> load() override;
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                       CancellationToken::Ptr cancel = {}) override;
    std::shared_ptr<ParakeetLiveSession> startLive(std::optional<QString> languageHint) override;
    QCoro::Task<TextResult> importModel(QString path) override;
    bool hasModelFile() const override;

private:
    SpeechModels& m_models;
    BatchTranscriber& m_batch;
};

} // namespace kelvo
