#pragma once

#include "AppState/WhisperEngine.h"

namespace kelvo {

class WhisperTranscriber;

// The Whisper engine over the on-device transcriber, which works on its own worker thread.
class WhisperTranscriberEngine final : public WhisperEngine {
public:
    explicit WhisperTranscriberEngine(WhisperTranscriber& transcriber) : m_transcriber(transcriber) {}

    QCoro::Task<TextResult> load(std::function<void(double)> progress) override;
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                       QStringList knownTerms) override;

private:
    WhisperTranscriber& m_transcriber;
};

} // namespace kelvo
