#pragma once

#include "AI/CancellationToken.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvo {

class LiveTranscription;
class ParakeetRecognizer;
class SpeechModels;

// Parakeet transcription of whole clips on this object's own serial worker thread, awaited from the
// main thread. The recogniser is created at the first call that needs it (waiting for the model
// store's load) and kept; calls queue in order on the worker.
class BatchTranscriber : public QObject {
    Q_OBJECT
public:
    // Nothing is loaded until the first non-empty clip.
    explicit BatchTranscriber(SpeechModels* store, QObject* parent = nullptr);
    ~BatchTranscriber() override;

    // 16 kHz mono samples → text, trimmed. An empty clip gives "" at once without loading anything.
    // languageHint: a language code; codes the engine does not know mean no hint. Throws
    // TranscriberError (load or transcription failure). Cancelling `cancel` stops the engine at its
    // next check (between encoder layers and decoding steps) and fails the call with
    // TranscriberError::cancelled(), so an abandoned clip stops using the CPU.
    QCoro::Task<QString> transcribe(std::vector<float> samples, std::optional<QString> languageHint,
                                    CancellationToken::Ptr cancel = {});

    // A dictation transcribed while it is being recorded (LiveTranscription, chunked with
    // ParakeetChunking::dictation()), on this object's worker. Nothing while the model is not
    // loaded yet: the caller then transcribes the finished clip.
    std::unique_ptr<LiveTranscription> startLive(std::optional<QString> languageHint);

    bool hasRecognizer() const { return m_manager != nullptr; }

private:
    SpeechModels* m_store;
    std::shared_ptr<const ParakeetRecognizer> m_manager;
    QThreadPool m_worker;
};

} // namespace kelvo
