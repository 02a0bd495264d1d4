#include "Transcription/SpeechModels.h"

#include "Inference/ModelError.h"
#include "Inference/ParakeetModel.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/TranscriberError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace kelvo {

SpeechModels::SpeechModels(QNetworkAccessManager* network, SpeechModelManifest manifest, QString folder,
                           QObject* parent)
    : QObject(parent), m_network(network), m_manifest(std::move(manifest)),
      m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {
    m_worker.setMaxThreadCount(1); // a serial executor
    m_worker.setExpiryTimeout(-1);
}

SpeechModels::~SpeechModels() {
    m_worker.waitForDone();
}

QString SpeechModels::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Kelvo/models"));
}

QCoro::Task<SpeechModels::Model> SpeechModels::get() {
    if (m_models)
        co_return m_models;
    if (!m_loadTask.isValid() || m_loadTask.isFinished()) {
        auto promise = std::make_shared<QPromise<Outcome>>();
        m_loadTask = promise->future();
        promise->start();
        runLoad(promise); // runs on until it fulfils the promise; the future is the shared handle
    }
    // Waits without blocking the event loop; the load's error is rethrown to every waiter.
    QFuture<Outcome> task = m_loadTask;
    const Outcome outcome = co_await task;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.model;
}

namespace {

std::exception_ptr asTranscriberError(const std::exception& e) {
    return std::make_exception_ptr(TranscriberError::engineFailure(
        QStringLiteral("Loading the speech model failed: %1").arg(QString::fromUtf8(e.what()))));
}

} // namespace

QCoro::Task<void> SpeechModels::runLoad(std::shared_ptr<QPromise<Outcome>> promise) {
    Outcome outcome;
    try {
        // Arguments are built before each co_await: GCC 12 mishandles temporaries inside a co_await
        // expression.
        ModelDownloader::Progress progress = [this](qint64 received, qint64 total) {
            emit downloadProgress(received, total);
        };
        QCoro::Task<QString> download = ModelDownloader::fetch(m_network, m_manifest, m_folder, progress);
        const QString original = co_await std::move(download);
        const QString quantized = QDir(m_folder).filePath(m_manifest.quantizedFileName);
        QCoro::Task<std::vector<std::string>> fetchingVocabulary = replacementVocabulary(original);
        const std::vector<std::string> vocabulary = co_await std::move(fetchingVocabulary);
        QFuture<Outcome> loading =
            QtConcurrent::run(&m_worker, &SpeechModels::loadQuantized, original, quantized, vocabulary);
        outcome = co_await loading;
    } catch (const TranscriberError& e) {
        outcome.error = std::make_exception_ptr(e);
    } catch (const std::exception& e) {
        outcome.error = asTranscriberError(e);
    }
    if (outcome.model)
        m_models = outcome.model;
    promise->addResult(outcome);
    promise->finish();
}

QCoro::Task<std::vector<std::string>> SpeechModels::replacementVocabulary(QString original) {
    bool complete = true;
    try {
        complete = ParakeetModel::hasCompleteVocabulary(original.toStdString());
    } catch (const ModelError&) {
        // A damaged file: the load reports it.
    }
    if (complete || !m_manifest.vocabularyUrl.isValid())
        co_return std::vector<std::string>();
    const SpeechModelManifest list{
        m_manifest.vocabularyFileName, m_manifest.vocabularyUrl, {}, -1, {}, {}, {}};
    QCoro::Task<QString> download = ModelDownloader::fetch(m_network, list, m_folder);
    const QString path = co_await std::move(download);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TranscriberError::engineFailure(
            QStringLiteral("Couldn’t read the speech model’s vocabulary %1: %2")
                .arg(path, file.errorString()));
    try {
        const std::string text = file.readAll().toStdString();
        std::vector<std::string> pieces = ParakeetModel::readVocabularyList(text, path.toStdString());
        co_return pieces;
    } catch (const ModelError& e) {
        file.remove(); // fetched anew next time
        throw TranscriberError::engineFailure(
            QStringLiteral("The speech model’s vocabulary is damaged and was deleted; try again. (%1)")
                .arg(QString::fromUtf8(e.what())));
    }
}

SpeechModels::Outcome SpeechModels::loadQuantized(const QString& original, const QString& quantized,
                                                  const std::vector<std::string>& vocabulary) {
    Outcome outcome;
    if (QFileInfo::exists(quantized)) {
        try {
            outcome.model = ParakeetModel::load(quantized.toStdString(), vocabulary);
            return outcome;
        } catch (const ModelError&) {
            QFile::remove(quantized); // a damaged cache is rebuilt from the download
        }
    }
    try {
        ParakeetModel::writeQuantized(original.toStdString(), quantized.toStdString(), vocabulary);
        outcome.model = ParakeetModel::load(quantized.toStdString(), vocabulary);
    } catch (const ModelError& e) {
        // The download itself is unusable: delete it so the next attempt fetches it again.
        QFile::remove(original);
        QFile::remove(quantized);
        outcome.error = std::make_exception_ptr(TranscriberError::engineFailure(
            QStringLiteral(
                "The speech model file is damaged and was deleted; try again to download it anew. (%1)")
                .arg(QString::fromUtf8(e.what()))));
    } catch (const std::exception& e) {
        QFile::remove(quantized);
        outcome.error = std::make_exception_ptr(TranscriberError::engineFailure(
            QStringLiteral("Couldn’t prepare the speech model: %1. Free some disk space and try again.")
                .arg(QString::fromUtf8(e.what()))));
    }
    return outcome;
}

} // namespace kelvo
