#include "AppState/ParakeetTranscriberEngine.h"

#include "AppState/EngineFailure.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/LiveTranscription.h"
#include "Transcription/SpeechModels.h"

namespace kelvo {

namespace {

// The live transcription of the batch transcriber, with its failures as results.
class LiveSession final : public ParakeetLiveSession {
public:
    explicit LiveSession(std::unique_ptr<LiveTranscription> live) : m_live(std::move(live)) {}

    void append(std::vector<float> samples) override { m_live->append(std::move(samples)); }
    std::size_t samplesReceived() const override { return m_live->samplesReceived(); }
    QCoro::Task<TextResult> preview(std::size_t windowSamples, CancellationToken::Ptr cancel) override {
        // Named tasks: GCC 12 mishandles temporaries that live across a suspension.
        QCoro::Task<QString> work = m_live->preview(windowSamples, std::move(cancel));
        QCoro::Task<TextResult> outcome = result(std::move(work));
        co_return co_await std::move(outcome);
    }
    QCoro::Task<TextResult> finish(std::vector<float> rest, CancellationToken::Ptr cancel) override {
        // Named tasks: GCC 12 mishandles temporaries that live across a suspension.
        QCoro::Task<QString> work = m_live->finish(std::move(rest), std::move(cancel));
        QCoro::Task<TextResult> outcome = result(std::move(work));
        co_return co_await std::move(outcome);
    }
    QCoro::Task<TextResult> transcribeAgain(std::optional<QString> languageHint,
                                            CancellationToken::Ptr cancel) override {
        // Named tasks: GCC 12 mishandles temporaries that live across a suspension.
        QCoro::Task<QString> work = m_live->redecode(std::move(languageHint), std::move(cancel));
        QCoro::Task<TextResult> outcome = result(std::move(work));
        co_return co_await std::move(outcome);
    }

private:
    static QCoro::Task<TextResult> result(QCoro::Task<QString> work) {
        std::exception_ptr failure;
        QString text;
        try {
            text = co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failure ? TextResult::failure(engineFailureDescription(failure))
                          : TextResult::success(text);
    }

    std::unique_ptr<LiveTranscription> m_live;
};

} // namespace

QCoro::Task<TextResult> ParakeetTranscriberEngine::load() {
    std::exception_ptr failure;
    try {
        auto loading = m_models.get();
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure))
                      : TextResult::success(QString());
}

QCoro::Task<TextResult> ParakeetTranscriberEngine::transcribe(std::vector<float> samples,
                                                              std::optional<QString> languageHint,
                                                              CancellationToken::Ptr cancel) {
    std::exception_ptr failure;
    QString text;
    try {
        auto heard = m_batch.transcribe(std::move(samples), std::move(languageHint), std::move(cancel));
        text = co_await std::move(heard);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

std::shared_ptr<ParakeetLiveSession>
ParakeetTranscriberEngine::startLive(std::optional<QString> languageHint) {
    auto live = m_batch.startLive(std::move(languageHint));
    if (!live)
        return nullptr;
    return std::make_shared<LiveSession>(std::move(live));
}

} // namespace kelvo
