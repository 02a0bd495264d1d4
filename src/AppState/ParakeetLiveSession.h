#pragma once

#include "AI/CancellationToken.h"
#include "AppState/TextResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvo {

// One dictation the Parakeet engine transcribes while it is being recorded: the controller hands
// over the recorded samples as they come, may ask for a preview, and at the stop hands over the
// rest and gets the text, with only the end of the recording left to encode. Results resume the
// caller on the main thread. Dropping the session abandons its work.
class ParakeetLiveSession {
public:
    virtual ~ParakeetLiveSession() = default;
    // The next recorded samples (16 kHz mono float).
    virtual void append(std::vector<float> samples) = 0;
    // Samples handed over by append() so far.
    virtual std::size_t samplesReceived() const = 0;
    // The text heard so far, limited to the words of the last `windowSamples` of audio.
    virtual QCoro::Task<TextResult> preview(std::size_t windowSamples, CancellationToken::Ptr cancel) = 0;
    // Ends the recording with the samples after those appended; the text of the whole recording.
    virtual QCoro::Task<TextResult> finish(std::vector<float> rest, CancellationToken::Ptr cancel) = 0;
    // After finish(): the recording heard again with another language hint.
    virtual QCoro::Task<TextResult> transcribeAgain(std::optional<QString> languageHint,
                                                    CancellationToken::Ptr cancel) = 0;
};

} // namespace kelvo
