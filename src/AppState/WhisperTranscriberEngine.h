#pragma once

#include "AppState/WhisperEngine.h"
#include "Transcription/SpeechModelManifest.h"

#include <QString>

class QNetworkAccessManager;

namespace kelvo {

class ModelError;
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
    // Checks the file by loading it as Whisper large-v3-turbo (any dimensions of a small model when
    // the manifest allows them), then puts it where load() reads it.
    QCoro::Task<TextResult> importModel(QString path) override;
    bool hasModelFile() const override;
    void unload() override;

    // "<cache>/models", where WhisperTranscriber::cachedModelSource() reads the file.
    static QString defaultModelsFolder();

private:
    // The user's text for a model file the transcriber could not load (a damaged download is deleted).
    QString modelFailure(const ModelError& error) const;

    WhisperTranscriber& m_transcriber;
    QNetworkAccessManager* m_network;
    SpeechModelManifest m_manifest;
    QString m_folder;
};

} // namespace kelvo
