#pragma once

#include "AppState/WhisperEngine.h"
#include "Transcription/SpeechModelManifest.h"

#include <QString>

class QNetworkAccessManager;

namespace kelvo {

class WhisperTranscriber;

// The Whisper engine over the on-device transcriber, which works on its own worker thread.
// With a network, load() first downloads the model file into the models folder (skipped when a
// complete copy is there) and then has the transcriber load it; without one the file must already
// be where the transcriber's model source looks.
class WhisperTranscriberEngine final : public WhisperEngine {
public:
    explicit WhisperTranscriberEngine(
        WhisperTranscriber& transcriber, QNetworkAccessManager* network = nullptr,
        SpeechModelManifest manifest = SpeechModelManifest::whisperLargeV3TurboQ5(),
        QString folder = defaultModelsFolder());

    QCoro::Task<TextResult> load(std::function<void(double)> progress) override;
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                       QStringList knownTerms, CancellationToken::Ptr cancel = {},
                                       bool shortContext = true) override;

    // "<cache>/models", where WhisperTranscriber::cachedModelSource() reads the file.
    static QString defaultModelsFolder();

private:
    WhisperTranscriber& m_transcriber;
    QNetworkAccessManager* m_network;
    SpeechModelManifest m_manifest;
    QString m_folder;
};

} // namespace kelvo
