#pragma once

#include "AI/CancellationToken.h"

#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

class ParakeetRecognizer;
struct ParakeetChunking;

// One dictation transcribed by Parakeet while it is being recorded. The samples handed in are
// encoded chunk by chunk (ParakeetStream with ParakeetChunking::dictation()) on the batch
// transcriber's serial worker, in order with its other work, so when the user stops only the last
// chunk and the decoder are left. Made by BatchTranscriber::startLive().
//
// Used from the main thread. Dropping the object stops its background work at the next check.
class LiveTranscription {
public:
    LiveTranscription(std::shared_ptr<const ParakeetRecognizer> recognizer, QThreadPool* worker,
                      const ParakeetChunking& chunking, std::string languageHint);
    ~LiveTranscription();
    LiveTranscription(const LiveTranscription&) = delete;
    LiveTranscription& operator=(const LiveTranscription&) = delete;

    // Hands over the next samples (16 kHz mono). Encoding what they make final is queued on the
    // worker; samples handed over while that waits join it.
    void append(std::vector<float> samples);
    // Samples handed over by append() so far.
    std::size_t samplesReceived() const { return m_received; }

    // The text so far (the audio after the last final chunk encoded tentatively), limited to the
    // words of the last `windowSamples`, trimmed. Throws TranscriberError (cancelled, engine
    // failure).
    QCoro::Task<QString> preview(std::size_t windowSamples, CancellationToken::Ptr cancel = {});
    // Ends the recording with its last samples (those after the ones appended) and returns the text
    // of all of it, trimmed. Throws TranscriberError.
    QCoro::Task<QString> finish(std::vector<float> rest, CancellationToken::Ptr cancel = {});
    // After finish(): the recording decoded again with another language hint (no encoding).
    QCoro::Task<QString> redecode(std::optional<QString> languageHint, CancellationToken::Ptr cancel = {});

private:
    struct State;
    enum class Call { preview, finish, redecode };
    QCoro::Task<QString> run(Call call, std::vector<float> rest, std::string hint, std::size_t window,
                             CancellationToken::Ptr cancel);

    std::shared_ptr<State> m_state;
    QPointer<QThreadPool> m_worker;
    std::size_t m_received = 0;
};

} // namespace kelvo
