/*
 * Wraps a LiveTranscription so that its text tasks, which report failure by throwing, yield
 * TextResult values instead. Samples go straight through append(), while preview(), finish() and
 * transcribeAgain() each start the work and pass its task to resultOf(). The calls share the one
 * wrapped object, so the audio appended earlier is what the later calls work on.
 */
#include "AppState/ParakeetLiveTranscriptionSession.h"

#include "AppState/EngineFailure.h"
#include "Transcription/LiveTranscription.h"

namespace kelvo {

namespace {

// Awaits the work and folds both outcomes into one value: the returned text becomes a success, and
// a thrown exception becomes a failure with its description.
QCoro::Task<TextResult> resultOf(QCoro::Task<QString> work) {
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception decides, not the text, so an empty transcript is still a success.
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

} // namespace

ParakeetLiveTranscriptionSession::ParakeetLiveTranscriptionSession(std::unique_ptr<LiveTranscription> live)
    : m_live(std::move(live)) {}

// Defined here because destroying the unique_ptr needs the complete LiveTranscription type, which
// the header just forward-declares.
ParakeetLiveTranscriptionSession::~ParakeetLiveTranscriptionSession() = default;

void ParakeetLiveTranscriptionSession::append(std::vector<float> samples) {
    m_live->append(std::move(samples));
}

std::size_t ParakeetLiveTranscriptionSession::samplesReceived() const {
    return m_live->samplesReceived();
}

// Named tasks throughout: GCC 12 mishandles temporaries that live across a suspension.
QCoro::Task<TextResult> ParakeetLiveTranscriptionSession::preview(std::size_t windowSamples,
                                                                  CancellationToken::Ptr cancel) {
    QCoro::Task<QString> work = m_live->preview(windowSamples, std::move(cancel));
    QCoro::Task<TextResult> outcome = resultOf(std::move(work));
    co_return co_await std::move(outcome);
}

QCoro::Task<TextResult> ParakeetLiveTranscriptionSession::finish(std::vector<float> rest,
                                                                 CancellationToken::Ptr cancel) {
    QCoro::Task<QString> work = m_live->finish(std::move(rest), std::move(cancel));
    QCoro::Task<TextResult> outcome = resultOf(std::move(work));
    co_return co_await std::move(outcome);
}

QCoro::Task<TextResult> ParakeetLiveTranscriptionSession::transcribeAgain(std::optional<QString> languageHint,
                                                                          CancellationToken::Ptr cancel) {
    QCoro::Task<QString> work = m_live->redecode(std::move(languageHint), std::move(cancel));
    QCoro::Task<TextResult> outcome = resultOf(std::move(work));
    co_return co_await std::move(outcome);
}

} // namespace kelvo
