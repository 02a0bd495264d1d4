/*
 * Declares the session that owns one LiveTranscription and presents it through the
 * ParakeetLiveSession interface.
 */
#pragma once

#include "AppState/ParakeetLiveSession.h"

#include <memory>

namespace kelvo {

// A forward declaration is enough for the pointer member, provided the destructor is defined where
// the type is complete.
class LiveTranscription;

// A LiveTranscription of the batch transcriber as the controller uses it: failures become results.
class ParakeetLiveTranscriptionSession final : public ParakeetLiveSession {
public:
    explicit ParakeetLiveTranscriptionSession(std::unique_ptr<LiveTranscription> live);
    ~ParakeetLiveTranscriptionSession() override;

    void append(std::vector<float> samples) override;
    std::size_t samplesReceived() const override;
    QCoro::Task<TextResult> preview(std::size_t windowSamples, CancellationToken::Ptr cancel) override;
    QCoro::Task<TextResult> finish(std::vector<float> rest, CancellationToken::Ptr cancel) override;
    QCoro::Task<TextResult> transcribeAgain(std::optional<QString> languageHint,
                                            CancellationToken::Ptr cancel) override;

private:
    // Must not be null, as the methods use it unchecked. Destroying the session destroys it too.
    std::unique_ptr<LiveTranscription> m_live;
};

} // namespace kelvo
