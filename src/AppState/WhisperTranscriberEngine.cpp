#include "AppState/WhisperTranscriberEngine.h"

#include "AppState/EngineFailure.h"
#include "AppState/FutureWait.h"
#include "Storage/AppPaths.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/WhisperTranscriber.h"

#include <QDir>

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

QCoro::Task<TextResult> WhisperTranscriberEngine::load(std::function<void(double)> progress) {
    bool downloaded = false;
    if (m_network) {
        std::exception_ptr failure;
        try {
            co_await ModelDownloader::fetch(
                m_network, m_manifest, m_folder, [&downloaded, &progress](qint64 received, qint64 total) {
                    downloaded = true;
                    if (progress && total > 0)
                        progress(downloadShare * double(received) / double(total));
                });
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            co_return TextResult::failure(engineFailureDescription(failure));
    }
    const double base = downloaded ? downloadShare : 0.0;
    std::function<void(double)> loadProgress;
    if (progress)
        loadProgress = [progress, base](double p) { progress(base + (1.0 - base) * p); };
    QFuture<void> loading = m_transcriber.load(std::move(loadProgress));
    co_await waitUntilFinished(loading);
    std::exception_ptr failure;
    try {
        loading.waitForFinished(); // rethrows the worker's failure
    } catch (...) {
        failure = std::current_exception();
    }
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
        text = heard.result();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? TextResult::failure(engineFailureDescription(failure)) : TextResult::success(text);
}

} // namespace kelvo
