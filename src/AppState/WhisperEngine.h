#pragma once

#include "AI/CancellationToken.h"
#include "AppState/TextResult.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace kelvo {

// The on-device Whisper recogniser: an explicit load with progress, then transcription with the
// user's known terms as a prompt. Cancelling a transcription's token stops the engine's work on that
// clip (the result is then a failure). With `shortContext` (the "fast mode for short dictations"
// setting), the clip's last window, when it holds less than 30 s, is encoded on the audio it holds
// only; a file's pieces other than its last are sent without it.
class WhisperEngine {
public:
    virtual ~WhisperEngine() = default;
    // `progress` receives 0..1 and may be called from any thread. Success carries an empty text.
    virtual QCoro::Task<TextResult> load(std::function<void(double)> progress) = 0;
    virtual QCoro::Task<TextResult> transcribe(std::vector<float> samples,
                                               std::optional<QString> languageHint, QStringList knownTerms,
                                               CancellationToken::Ptr cancel = {},
                                               bool shortContext = true) = 0;
    // Frees the loaded model (a later load() reads it again from disk).
    virtual void unload() {}
    // Whether the model file is complete in the models folder, so load() needs no download.
    // An engine whose model lives in memory only says true.
    virtual bool hasModelFile() const { return true; }
    // Copies a model file the user chose into place after checking it ("Import model file…").
    // Success carries an empty text; a later load() uses the file.
    virtual QCoro::Task<TextResult> importModel(QString path) {
        static_cast<void>(path);
        co_return TextResult::failure(QStringLiteral("This speech engine can’t import model files."));
    }
};

} // namespace kelvo
