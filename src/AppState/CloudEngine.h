#pragma once

#include "AI/CancellationToken.h"
#include "AppState/TextResult.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kelvo {

// Cloud speech-to-text ("gpt-4o-transcribe") at a given transcription endpoint with a bearer
// credential. A provider error answer carries its HTTP status in the result.
class CloudEngine {
public:
    virtual ~CloudEngine() = default;
    virtual QCoro::Task<TextResult> transcribe(std::vector<float> samples,
                                               std::optional<QString> languageHint, QString credential,
                                               QUrl endpoint, CancellationToken::Ptr cancel) = 0;
};

} // namespace kelvo
