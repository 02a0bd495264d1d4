#pragma once

#include "AI/CancellationToken.h"
#include "AppState/TextResult.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kelvo {

// Transcription on the user's own speech server (an OpenAI-compatible transcription endpoint).
class SpeechServerEngine {
public:
    struct Answer {
        TextResult result;
        // The server could not be reached or could not serve just now (no connection, time-out,
        // 5xx…): the caller may transcribe on this computer instead.
        bool unreachable = false;
    };

    virtual ~SpeechServerEngine() = default;
    // `endpoint` is the transcription resource; `model` and `apiKey` may be empty.
    virtual QCoro::Task<Answer> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                           QUrl endpoint, QString model, QString apiKey,
                                           CancellationToken::Ptr cancel) = 0;
};

} // namespace kelvo
