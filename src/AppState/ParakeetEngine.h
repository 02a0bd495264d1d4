#pragma once

#include "AI/CancellationToken.h"
#include "AppState/ParakeetLiveSession.h"
#include "AppState/TextResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvo {

// The on-device Parakeet recogniser as the controller uses it: one shared model load and
// transcription of a whole 16 kHz mono clip. Work runs off the main thread; results resume the
// caller on the main thread.
class ParakeetEngine {
public:
    virtual ~ParakeetEngine() = default;
    // Downloads (first use) and loads the model set. Concurrent calls share one load; a failed
    // load is retried by the next call. Success carries an empty text.
    virtual QCoro::Task<TextResult> load() = 0;
    // Cancelling `cancel` stops the engine's work on the clip (the result is then a failure).
    virtual QCoro::Task<TextResult> transcribe(std::vector<float> samples,
                                               std::optional<QString> languageHint,
                                               CancellationToken::Ptr cancel = {}) = 0;
    // A dictation transcribed while it is being recorded with the given hint, or nullptr when the
    // engine cannot do that now (model not loaded): the caller then transcribes the finished clip.
    virtual std::shared_ptr<ParakeetLiveSession> startLive(std::optional<QString> languageHint) {
        (void)languageHint;
        return nullptr;
    }
    // Whether the model can load without a download: it is loaded, or its file (or a copy an
    // earlier version left) is in the models folder. A partial download does not count. An engine
    // whose model lives in memory only says true.
    virtual bool hasModelFile() const { return true; }
    // Copies a model file the user chose into place after checking it ("Import model file…"), for
    // machines that cannot download it. Success carries an empty text; a later load() uses the file.
    virtual QCoro::Task<TextResult> importModel(QString path) {
        static_cast<void>(path);
        co_return TextResult::failure(QStringLiteral("This speech engine can’t import model files."));
    }
};

} // namespace kelvo
