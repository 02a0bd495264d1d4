/*
 * Lets coroutines use a transcriber that reports through QFutures. load() fetches the model file
 * when there is a network and then has the transcriber read it; importModel() puts a file the user
 * chose into the same folder, for a later load() to read. Each future is awaited with
 * waitUntilFinished() before its result is taken, so taking it does not block the calling thread.
 * load() and transcribe() catch what the worker threw and return it as a failed TextResult.
 */
#include "AppState/WhisperTranscriberEngine.h"

#include "AppState/EngineFailure.h"
#include "AppState/FutureWait.h"
#include "Inference/ModelError.h"
#include "Inference/WhisperModel.h"
#include "Storage/AppPaths.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/ModelImport.h"
#include "Transcription/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

namespace {
// Share of the load progress given to the download when one happens; reading the file takes the rest.
constexpr double downloadShare = 0.9;
} // namespace

WhisperTranscriberEngine::WhisperTranscriberEngine(WhisperTranscriber& transcriber,
                                                   QNetworkAccessManager* network,
                                                   SpeechModelManifest manifest, QString folder)
    : m_transcriber(transcriber), m_network(network), m_manifest(std::move(manifest)),
      m_folder(std::move(folder)) {}

QString WhisperTranscriberEngine::defaultModelsFolder() {
    return QDir(AppPaths::cacheDirectory()).filePath(QStringLiteral("models"));
}

// Besides building the text, this can delete the model file. An unsupported file returns before
// the removal, so it stays on disk and the user decides what happens to it.
QString WhisperTranscriberEngine::modelFailure(const ModelError& error) const {
    const QString path = QDir(m_folder).filePath(m_manifest.fileName);
    const QString detail = QString::fromUtf8(error.what());
    if (error.kind() == ModelError::Kind::unsupported)
        return QStringLiteral("The Whisper model file %1 can’t be used: %2. Import a supported file, or "
                              "delete this one to download the model again.")
            .arg(path, detail);
    // A damaged file this engine downloaded goes, so that the next attempt fetches it anew.
    if (m_network && QFile::remove(path))
        return QStringLiteral("The Whisper model file is damaged and was deleted; try again to download it "
                              "anew. (%1)")
            .arg(detail);
    // Reached without a network, when a deleted file could not be fetched again, or when the
    // removal failed, so the text promises no new download.
    return QStringLiteral("The Whisper model file is damaged: %1").arg(detail);
}

void WhisperTranscriberEngine::unload() {
    m_transcriber.unload();
}

bool WhisperTranscriberEngine::hasModelFile() const {
    return QFileInfo(QDir(m_folder).filePath(m_manifest.fileName)).isFile();
}

QCoro::Task<TextResult> WhisperTranscriberEngine::load(std::function<void(double)> progress) {
    // Set only by the download callback. If fetch() reports no progress, it stays false and
    // reading the file fills the whole 0..1 range.
    bool downloaded = false;
    if (m_network) {
        std::exception_ptr failure;
        try {
            // The callback refers to locals of this coroutine, which stay alive in its frame while
            // the fetch is awaited.
            co_await ModelDownloader::fetch(
                m_network, m_manifest, m_folder, [&downloaded, &progress](qint64 received, qint64 total) {
                    downloaded = true;
                    // The check on total avoids a division by zero. With half of the bytes
                    // received, the report is 0.9 * 0.5 = 0.45.
                    if (progress && total > 0)
                        progress(downloadShare * double(received) / double(total));
                });
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_return TextResult::failure(engineFailureDescription(failure));
    }
    // After a download, reading covers 0.9 to 1.0: p = 0.5 reports 0.9 + 0.1 * 0.5 = 0.95. Without
    // one, 0.5 is reported as 0.5.
    const double base = downloaded ? downloadShare : 0.0;
    std::function<void(double)> loadProgress;
    // An empty callback must stay empty: once wrapped it would look callable and throw
    // std::bad_function_call when used.
    if (progress)
        loadProgress = [progress, base](double p) { progress(base + (1.0 - base) * p); };
    QFuture<void> loading = m_transcriber.load(std::move(loadProgress));
    co_await waitUntilFinished(loading);
    std::exception_ptr failure;
    QString modelProblem;
    try {
        loading.waitForFinished(); // rethrows the worker's failure
    } catch (const ModelError& e) {
        // Only a ModelError may cost the user the file. Other failures do not show that the file
        // is bad, so they leave it in place.
        modelProblem = modelFailure(e);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!modelProblem.isEmpty())
        co_return TextResult::failure(modelProblem);
    if (failure)
        co_return TextResult::failure(engineFailureDescription(failure));
    if (progress)
        progress(1.0);
    co_return TextResult::success(QString());
}

QCoro::Task<TextResult> WhisperTranscriberEngine::transcribe(std::vector<float> samples,
                                                             std::optional<QString> languageHint,
                                                             QStringList knownTerms,
                                                             CancellationToken::Ptr cancel,
                                                             bool shortContext) {
    QFuture<QString> heard = m_transcriber.transcribe(std::move(samples), languageHint, knownTerms,
                                                      std::move(cancel), shortContext);
    co_await waitUntilFinished(heard);
    std::exception_ptr failure;
    QString text;
    try {
        // Rethrows the worker's exception, which then becomes a failed result instead of escaping
        // into the awaiting caller.
        text = heard.result();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

QCoro::Task<TextResult> WhisperTranscriberEngine::importModel(QString path) {
    // The worker captures these copies and not the engine, so it reads no member from another
    // thread.
    const SpeechModelManifest manifest = m_manifest;
    const QString folder = m_folder;
    QFuture<QString> importing = QtConcurrent::run([path, manifest, folder] {
        // The check loads the copy as a model, throws if the dimensions are refused and otherwise
        // returns the manifest's file name. Its reference to the manifest holds because the outer
        // closure outlives run().
        return ModelImport::run(path, folder, manifest, [&manifest](const QString& copy) {
            const WhisperModel model(copy.toStdString());
            const WhisperModel::Dimensions& d = model.dimensions();
            // The four text layers tell turbo from the full large-v3, which shares the other sizes
            // but has 32 of them.
            const bool turbo = d.vocabulary == 51866 && d.audioState == 1280 && d.audioLayers == 32 &&
                               d.textLayers == 4 && d.mels == 128;
            if (manifest.realDimensionsOnly && !turbo)
                throw ModelError(copy.toStdString() + ": not Whisper large-v3-turbo (other dimensions)",
                                 ModelError::Kind::unsupported);
            return manifest.fileName;
        });
    });
    co_await waitUntilFinished(importing);
    // An empty string means the import succeeded; other text is the error to show.
    const QString error = importing.result();
    co_return error.isEmpty() ? TextResult::success(QString()) : TextResult::failure(error);
}

} // namespace kelvo
