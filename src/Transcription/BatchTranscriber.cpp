/*
 * Runs Parakeet over whole clips on a one-thread pool and hands the same pool and recogniser to
 * live sessions. The recogniser is built from the store's model on first need and then shared by
 * later calls. A clip moves into a worker task, and its result or failure comes back as a
 * RecognitionOutcome that the coroutine unpacks.
 */
#include "Transcription/BatchTranscriber.h"

#include "Inference/AbortFlag.h"
#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetRecognizer.h"
#include "Transcription/LiveTranscription.h"
#include "Transcription/RecognitionOutcome.h"
#include "Transcription/SpeechModels.h"
#include "Transcription/TranscriberError.h"

#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace kelvo {

BatchTranscriber::BatchTranscriber(SpeechModels* store, QObject* parent) : QObject(parent), m_store(store) {
    // One thread makes queued calls run one after another in order; the negative expiry keeps that
    // thread alive between clips.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

BatchTranscriber::~BatchTranscriber() {
    m_worker.waitForDone();
}

std::unique_ptr<LiveTranscription> BatchTranscriber::startLive(std::optional<QString> languageHint) {
    if (!m_manager) {
        const SpeechModels::Model model = m_store->models();
        // Doesn't wait for a load, unlike transcribe().
        if (!model)
            return nullptr;
        m_manager = std::make_shared<const ParakeetRecognizer>(model);
    }
    const std::string hint = languageHint ? languageHint->trimmed().toLower().toStdString() : std::string();
    return std::make_unique<LiveTranscription>(m_manager, &m_worker, ParakeetChunking::dictation(), hint);
}

QCoro::Task<QString> BatchTranscriber::transcribe(std::vector<float> samples,
                                                  std::optional<QString> languageHint,
                                                  CancellationToken::Ptr cancel) {
    if (samples.empty())
        co_return QString();
    if (!m_manager) {
        QCoro::Task<SpeechModels::Model> loading = m_store->get();
        const SpeechModels::Model model = co_await std::move(loading);
        // Checked again because another call may have created the recogniser while this one was
        // suspended; without it, two early calls would each build one.
        if (!m_manager)
            m_manager = std::make_shared<const ParakeetRecognizer>(model);
    }
    // Catches a token cancelled during the load, before the relay below exists to hear its signal.
    if (isCancelled(cancel))
        throw TranscriberError::cancelled();
    std::shared_ptr<const ParakeetRecognizer> recognizer = m_manager;
    const std::string hint = languageHint ? languageHint->trimmed().toLower().toStdString() : std::string();

    // The token lives on this thread; its signal raises the flag the engine polls on the worker.
    auto abort = std::make_shared<AbortFlag>();
    QMetaObject::Connection relay;
    if (cancel)
        relay = connect(cancel.get(), &CancellationToken::cancelled, this, [abort] { abort->request(); });

    // The task owns the samples, the recogniser and the flag, so it uses nothing of this object.
    QFuture<RecognitionOutcome> work =
        QtConcurrent::run(&m_worker, [recognizer, samples = std::move(samples), hint, abort] {
            return RecognitionOutcome::capture([&] {
                return RecognitionOutcome::fromText(
                    recognizer
                        ->transcribe(samples.data(), static_cast<int64_t>(samples.size()), hint, abort.get())
                        .text);
            });
        });
    const RecognitionOutcome outcome = co_await work;
    disconnect(relay);
    co_return outcome.takeText();
}

} // namespace kelvo
