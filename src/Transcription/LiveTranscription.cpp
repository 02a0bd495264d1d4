/*
 * Encodes a dictation in the background while it is recorded, then decodes it on request. append()
 * puts samples in a mutex-guarded buffer and queues a worker task that moves them into the stream;
 * preview(), finish() and redecode() go through run(), which queues its own task and awaits it.
 * The stream is touched on the worker alone, and its order of use rests on the worker running one
 * task at a time. Both kinds of task share the State, so it lives until the last of them ends.
 */
#include "Transcription/LiveTranscription.h"

#include "Inference/AbortFlag.h"
#include "Inference/InferenceAborted.h"
#include "Inference/ParakeetRecognizer.h"
#include "Inference/ParakeetStream.h"
#include "Transcription/RecognitionOutcome.h"
#include "Transcription/TranscriberError.h"

#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <mutex>

namespace kelvo {

// Everything the worker touches; shared with the tasks queued there, so they can finish after the
// session is gone.
struct LiveTranscription::State {
    // The stream is built from *recognizer, so the recogniser has to be declared before it; that
    // order also destroys the stream first.
    State(std::shared_ptr<const ParakeetRecognizer> r, const ParakeetChunking& chunking,
          const std::string& hint)
        : recognizer(std::move(r)), stream(*recognizer, chunking, hint) {}

    // On the worker: moves the waiting samples into the stream.
    void takePending() {
        std::vector<float> samples;
        {
            // The swap and the cleared flag share one lock: a sample is either taken here or finds
            // the flag down and queues a new task, so none is stranded. The slow work below runs
            // without the lock.
            std::lock_guard lock(mutex);
            samples.swap(pending);
            scheduled = false;
        }
        // Samples that arrive once the stream has finished are dropped.
        if (!samples.empty() && !stream.finished())
            stream.append(samples.data(), static_cast<int64_t>(samples.size()));
    }

    std::shared_ptr<const ParakeetRecognizer> recognizer;
    ParakeetStream stream; // worker only
    QString failure;       // worker only: why background encoding stopped
    AbortFlag closing;     // raised when the session is dropped

    std::mutex mutex;
    std::vector<float> pending; // handed over, not yet in the stream
    bool scheduled = false;     // an encoding task waits on the worker
};

LiveTranscription::LiveTranscription(std::shared_ptr<const ParakeetRecognizer> recognizer,
                                     QThreadPool* worker, const ParakeetChunking& chunking,
                                     std::string languageHint)
    : m_state(std::make_shared<State>(std::move(recognizer), chunking, languageHint)), m_worker(worker) {}

// Doesn't wait for the worker. Background tasks see the flag, while calls queued by run() poll
// their own.
LiveTranscription::~LiveTranscription() {
    m_state->closing.request();
}

void LiveTranscription::append(std::vector<float> samples) {
    if (samples.empty())
        return;
    m_received += samples.size();
    bool schedule = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pending.insert(m_state->pending.end(), samples.begin(), samples.end());
        // Only the append that finds no waiting task queues one. Example: three appends of 1600
        // samples while the worker is busy make one task, which takes all 4800.
        schedule = !m_state->scheduled;
        m_state->scheduled = true;
    }
    if (!schedule || !m_worker)
        return;
    (void)QtConcurrent::run(m_worker.data(), [state = m_state] {
        if (state->closing.isRequested())
            return;
        try {
            state->takePending();
            if (state->failure.isEmpty())
                state->stream.encodeReady(&state->closing);
        } catch (const InferenceAborted&) {
            // The session was dropped.
        } catch (const std::exception& e) {
            // Kept for good: later background tasks stop encoding, and run() reports this text
            // instead of decoding a recording with a gap.
            state->failure = QString::fromUtf8(e.what());
        }
    });
}

QCoro::Task<QString> LiveTranscription::preview(std::size_t windowSamples, CancellationToken::Ptr cancel) {
    return run(Call::preview, {}, {}, windowSamples, std::move(cancel));
}

QCoro::Task<QString> LiveTranscription::finish(std::vector<float> rest, CancellationToken::Ptr cancel) {
    return run(Call::finish, std::move(rest), {}, 0, std::move(cancel));
}

QCoro::Task<QString> LiveTranscription::redecode(std::optional<QString> languageHint,
                                                 CancellationToken::Ptr cancel) {
    const std::string hint = languageHint ? languageHint->trimmed().toLower().toStdString() : std::string();
    return run(Call::redecode, {}, hint, 0, std::move(cancel));
}

QCoro::Task<QString> LiveTranscription::run(Call call, std::vector<float> rest, std::string hint,
                                            std::size_t window, CancellationToken::Ptr cancel) {
    if (isCancelled(cancel))
        throw TranscriberError::cancelled();
    // The pool is held by a QPointer, which becomes null when its owner destroys it.
    if (!m_worker)
        throw TranscriberError::engineFailure(
            QStringLiteral("Transcription failed: the engine has shut down."));

    // The token lives on this thread; its signal raises the flag the engine polls on the worker.
    auto abort = std::make_shared<AbortFlag>();
    QMetaObject::Connection relay;
    if (cancel)
        relay = QObject::connect(cancel.get(), &CancellationToken::cancelled, cancel.get(),
                                 [abort] { abort->request(); });

    QFuture<RecognitionOutcome> work = QtConcurrent::run(
        m_worker.data(), [state = m_state, call, rest = std::move(rest), hint, window, abort] {
            return RecognitionOutcome::capture([&] {
                // Comes first so that appended samples still waiting enter the stream ahead of the
                // rest passed to finish().
                state->takePending();
                if (!state->failure.isEmpty())
                    return RecognitionOutcome::failure(state->failure);
                ParakeetStream::Result result;
                switch (call) {
                case Call::preview:
                    // Encodes the chunks that are already final, so the preview has only the tail
                    // to encode tentatively.
                    state->stream.encodeReady(abort.get());
                    result = state->stream.preview(static_cast<int64_t>(window), abort.get());
                    break;
                case Call::finish:
                    // A second finish() must not add its samples to a stream that has already
                    // ended.
                    if (!state->stream.finished())
                        state->stream.append(rest.data(), static_cast<int64_t>(rest.size()));
                    result = state->stream.finish(abort.get());
                    break;
                case Call::redecode:
                    result = state->stream.redecode(hint, abort.get());
                    break;
                }
                return RecognitionOutcome::fromText(result.text);
            });
        });
    const RecognitionOutcome outcome = co_await work;
    // Disconnected before the outcome is unpacked, so a failure gets here too; otherwise a token
    // reused for several calls would collect relays.
    QObject::disconnect(relay);
    co_return outcome.takeText();
}

} // namespace kelvo
