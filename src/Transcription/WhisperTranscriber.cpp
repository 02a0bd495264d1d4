/*
 * Runs speech recognition on a one-thread pool and hands the results back as futures. The model is
 * built on the worker, but m_kit and m_loadTask change only on the owner's thread, where the
 * worker queues its outcome, so they need no lock. Each clip takes its own shared reference to the
 * model and its own abort flag, which carries a cancellation from the owner's thread to the work
 * on the other. load() has to succeed before transcribe() accepts a clip.
 */
#include "Transcription/WhisperTranscriber.h"

#include "Inference/InferenceAborted.h"
#include "Inference/SilenceTrimmer.h"
#include "Inference/WhisperModel.h"
#include "Inference/WhisperRecognizer.h"
#include "Inference/WhisperTokenizer.h"
#include "Storage/AppPaths.h"
#include "Transcription/TranscriberError.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcWhisper, "com.brisklander.kelvo.whisper")
} // namespace

WhisperTranscriber::WhisperTranscriber(ModelSource source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    m_worker.setMaxThreadCount(1); // one task at a time, in order
    m_worker.setExpiryTimeout(-1);
}

// Raising the flags first keeps the wait short: queued clips still run, but stop at their first
// check. A running load has no flag and is waited for in full, because its task uses this object.
WhisperTranscriber::~WhisperTranscriber() {
    for (const std::weak_ptr<AbortFlag>& pending : m_pending)
        if (const auto flag = pending.lock())
            flag->request();
    m_worker.waitForDone();
}

WhisperTranscriber::ModelSource WhisperTranscriber::cachedModelSource() {
    // The path is looked up when the source is called, on the worker, so a file that arrives after
    // a failed load is found by the next one.
    return [](const Progress&) {
        const QString path = QDir(AppPaths::cacheDirectory())
                                 .filePath(QStringLiteral("models/") + QLatin1String(modelFileName));
        if (!QFileInfo::exists(path))
            throw TranscriberError::engineFailure(
                QStringLiteral("The Whisper model isn’t on this computer yet: %1 is missing.").arg(path));
        return path.toStdString();
    };
}

QString WhisperTranscriber::knownTermsPrompt(const QStringList& knownTerms) {
    return QLatin1Char(' ') + knownTerms.join(QStringLiteral(", "));
}

WhisperDecodingOptions WhisperTranscriber::decodingOptions(const std::optional<QString>& languageHint,
                                                           const QStringList& knownTerms,
                                                           const WhisperTokenizer* tokenizer) {
    WhisperDecodingOptions o; // the defaults are this engine's values
    // An empty hint counts as none. The hint "de" gives the language "de", no detection and a
    // prefilled prompt; no hint, or "", gives an empty language with detection on and no prefill.
    const bool hinted = languageHint.has_value() && !languageHint->isEmpty();
    o.language = hinted ? languageHint->toStdString() : std::string();
    o.detectLanguage = !hinted;
    o.usePrefillPrompt = hinted;
    if (!knownTerms.isEmpty() && tokenizer)
        o.promptTokens = tokenizer->encode(knownTermsPrompt(knownTerms).toStdString());
    return o;
}

QFuture<void> WhisperTranscriber::load(Progress progress) {
    if (m_kit)
        return QtFuture::makeReadyFuture();
    if (m_loadTask)
        return *m_loadTask;
    // QPromise can't be copied, and both the worker task and the call queued from it need it, so
    // they share one.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_loadTask = promise->future();
    // The promise reports the outcome; the task's own future is not needed.
    static_cast<void>(
        QtConcurrent::run(&m_worker, [this, source = m_source, progress = std::move(progress), promise] {
            std::shared_ptr<WhisperModel> model;
            std::exception_ptr error;
            try {
                model = std::make_shared<WhisperModel>(source(progress));
            } catch (...) {
                error = std::current_exception();
            }
            // State changes happen on the owner's thread; the callers' futures finish after them.
            QMetaObject::invokeMethod(this, [this, model, error, promise] {
                // Cleared before the future finishes, so a caller that answers a failure with
                // another load() starts a new attempt instead of getting the failed one back.
                m_loadTask.reset();
                if (error) {
                    promise->setException(error);
                } else {
                    m_kit = model;
                }
                promise->finish();
            });
        }));
    // Still set even if the worker is already done, since the reset waits for this thread's event
    // loop.
    return *m_loadTask;
}

void WhisperTranscriber::unload() {
    if (!m_loadTask)
        m_kit.reset();
}

QFuture<QString> WhisperTranscriber::transcribe(std::vector<float> samples,
                                                const std::optional<QString>& languageHint,
                                                const QStringList& knownTerms, CancellationToken::Ptr cancel,
                                                bool shortContext) {
    if (!m_kit)
        return QtFuture::makeExceptionalFuture<QString>(
            std::make_exception_ptr(TranscriberError::notReady()));
    if (samples.empty())
        return QtFuture::makeReadyFuture(QString());
    if (isCancelled(cancel))
        return QtFuture::makeExceptionalFuture<QString>(
            std::make_exception_ptr(TranscriberError::cancelled()));
    // Silence before and after the speech is left out; a clip that is all silence has no text, and
    // the model does not run for it.
    const auto [speechBegin, speechEnd] = SilenceTrimmer::speechRange(samples);
    if (speechBegin == speechEnd)
        return QtFuture::makeReadyFuture(QString());
    if (speechEnd - speechBegin < samples.size()) {
        // The tail goes first, because removing the head would shift speechEnd. With speech at 100
        // to 400 of 500 samples, this leaves 400 and the next line leaves 300.
        samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(speechEnd), samples.end());
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(speechBegin));
    }
    // The token lives on this thread; its signal raises the flag the model polls on the worker.
    auto abort = std::make_shared<AbortFlag>();
    // The list holds weak references, so dead entries are dropped here. A flag lives as long as
    // its task or its connection to the token does.
    std::erase_if(m_pending, [](const std::weak_ptr<AbortFlag>& f) { return f.expired(); });
    m_pending.push_back(abort);
    if (cancel)
        connect(cancel.get(), &CancellationToken::cancelled, this, [abort] { abort->request(); });
    const WhisperDecodingOptions options = decodingOptions(languageHint, knownTerms, &m_kit->tokenizer());
    // Errors reach the caller as thrown (a plain task would wrap them), through a promise.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> result = promise->future();
    static_cast<void>(QtConcurrent::run(
        &m_worker, [kit = m_kit, samples = std::move(samples), options, promise, abort, shortContext] {
            // The model checks this clip's flag while it works on it, and no other's.
            kit->setAbortFlag(abort.get());
            try {
                abort->check(); // cancelled while queued
                WhisperRecognizer recognizer(*kit, kit->logMel(), kit->tokenizer(), kit->specialTokens());
                recognizer.setShortContext(shortContext);
                recognizer.setLog([](bool warning, const std::string& message) {
                    if (warning)
                        qCWarning(lcWhisper, "%s", message.c_str());
                    else
                        qCDebug(lcWhisper, "%s", message.c_str());
                });
                promise->addResult(QString::fromStdString(recognizer.transcribe(samples, options)));
            } catch (const InferenceAborted&) {
                // A clip stopped while queued and one stopped in the middle of the work end here
                // alike, with the same error for the caller.
                promise->setException(std::make_exception_ptr(TranscriberError::cancelled()));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // The model has only a raw pointer and can outlive this clip's flag, so the pointer is
            // cleared while the task still holds the flag.
            kit->setAbortFlag(nullptr);
            promise->finish();
        }));
    return result;
}

} // namespace kelvo
