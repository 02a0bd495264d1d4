/*
 * Finds, downloads, loads and imports the speech model, and keeps the loaded one in m_models. A
 * first get() starts runLoad, which looks for local files on the worker, downloads when there are
 * none, looks again, and then publishes one Outcome that all waiting callers read through
 * m_loadTask. Loads and imports share a pool with a single thread, so their file work runs one job
 * at a time, while m_models and m_loadTask are touched only outside the worker jobs.
 */
#include "Transcription/SpeechModels.h"

#include "Inference/ModelError.h"
#include "Inference/ParakeetModel.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/ModelImport.h"
#include "Transcription/TranscriberError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <new>
#include <system_error>

namespace kelvo {

SpeechModels::SpeechModels(QNetworkAccessManager* network, SpeechModelManifest manifest, QString folder,
                           QObject* parent)
    : QObject(parent), m_network(network), m_manifest(std::move(manifest)),
      m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {
    // With one thread an import cannot replace or delete files while a load is reading them.
    m_worker.setMaxThreadCount(1); // a serial executor
    m_worker.setExpiryTimeout(-1);
}

// Blocks until running and queued worker jobs are done. Those jobs use their own copies of the
// manifest and folder, not this object's fields.
SpeechModels::~SpeechModels() {
    m_worker.waitForDone();
}

QString SpeechModels::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Kelvo/models"));
}

QCoro::Task<SpeechModels::Model> SpeechModels::get() {
    if (m_models)
        co_return Model(m_models); // a copy: QCoro moves from an lvalue given to co_return
    // A finished task with m_models still empty means the last load failed, so a new one starts.
    // The future is stored before runLoad is called, because runLoad runs at once up to its first
    // suspension and a second get() must find the load in progress.
    if (!m_loadTask.isValid() || m_loadTask.isFinished()) {
        auto promise = std::make_shared<QPromise<Outcome>>();
        m_loadTask = promise->future();
        promise->start();
        runLoad(promise); // runs on until it fulfils the promise; the future is the shared handle
    }
    // Waits without blocking the event loop; the load's error is rethrown to every waiter.
    QFuture<Outcome> task = m_loadTask;
    // Waits on a local copy of the future, since a later get() may replace m_loadTask before this
    // caller resumes.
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

// Carries one load from start to finish and fulfils the promise at its single exit. Exceptions are
// turned into outcome.error, because an unfulfilled promise would leave the callers of get()
// waiting.
QCoro::Task<void> SpeechModels::runLoad(std::shared_ptr<QPromise<Outcome>> promise) {
    Outcome outcome;
    try {
        // Arguments are built before each co_await: GCC 12 mishandles temporaries inside a co_await
        // expression.
        QFuture<Outcome> local = QtConcurrent::run(&m_worker, &SpeechModels::loadLocal, m_manifest, m_folder);
        outcome = co_await local;
        // Neither a model nor an error means no local file was found, the only case that
        // downloads. A damaged or unsupported file sets an error, so the attempt ends there and
        // the caller sees the reason.
        if (!outcome.model && !outcome.error) {
            ModelDownloader::Progress progress = [this](qint64 received, qint64 total) {
                emit downloadProgress(received, total);
            };
            QCoro::Task<QString> download = ModelDownloader::fetch(m_network, m_manifest, m_folder, progress);
            co_await std::move(download);
            // Loads through loadLocal again, so a downloaded file takes the same path as one
            // already present, including the 8-bit copy when its weights are floats.
            QFuture<Outcome> loading =
                QtConcurrent::run(&m_worker, &SpeechModels::loadLocal, m_manifest, m_folder);
            outcome = co_await loading;
            if (!outcome.model && !outcome.error)
                outcome.error = std::make_exception_ptr(TranscriberError::engineFailure(
                    QStringLiteral("The downloaded speech model disappeared from %1 before it could be "
                                   "loaded. Try again.")
                        .arg(m_folder)));
        }
    } catch (const TranscriberError& e) {
        outcome.error = std::make_exception_ptr(e);
    } catch (const std::exception& e) {
        outcome.error = asTranscriberError(e);
    }
    // Set before the promise finishes, so waiters that resume, and get() calls made after that,
    // already find the model. A failure leaves it empty, which lets the next get() try again.
    if (outcome.model)
        m_models = outcome.model;
    promise->addResult(outcome);
    promise->finish();
}

bool SpeechModels::hasLocalFile() const {
    if (m_models)
        return true;
    const QDir dir(m_folder);
    // Only presence is tested, not content: a damaged file counts here and is found out when it is
    // loaded.
    for (const QString& name :
         {m_manifest.fileName, m_manifest.quantizedFileName, m_manifest.floatFileName}) {
        if (!name.isEmpty() && QFileInfo(dir.filePath(name)).isFile())
            return true;
    }
    return false;
}

SpeechModels::Outcome SpeechModels::loadLocal(const SpeechModelManifest& manifest, const QString& folder) {
    const QDir dir(folder);
    const QString main = dir.filePath(manifest.fileName);
    const QString quantized =
        manifest.quantizedFileName.isEmpty() ? QString() : dir.filePath(manifest.quantizedFileName);
    if (QFileInfo::exists(main))
        return loadFile(main, quantized);
    // Copies an earlier version left: its 8-bit cache, else its float download.
    if (!quantized.isEmpty() && QFileInfo::exists(quantized)) {
        // The empty second argument makes loadFile use this file as it is, without making a
        // further copy from it.
        Outcome outcome = loadFile(quantized, QString());
        // loadFile deletes a damaged file. If the cache is gone after a failed load, its error is
        // dropped and the float file gets its turn; if it is still there, the error is returned.
        if (outcome.model || QFileInfo::exists(quantized))
            return outcome; // loaded, or refused as unsupported (kept, with its message)
    }
    if (!manifest.floatFileName.isEmpty() && QFileInfo::exists(dir.filePath(manifest.floatFileName)))
        return loadFile(dir.filePath(manifest.floatFileName), quantized);
    return {};
}

// Loads path directly when its weights are not floats or no copy is wanted, otherwise loads the
// copy at quantized, making it if needed. Exceptions become outcome.error, and their type decides
// whether files are deleted: unsupported files and memory shortage leave path in place, other
// model errors remove it.
SpeechModels::Outcome SpeechModels::loadFile(const QString& path, const QString& quantized) {
    Outcome outcome;
    auto failWith = [&](const QString& message) {
        outcome.model.reset();
        outcome.error = std::make_exception_ptr(TranscriberError::engineFailure(message));
    };
    try {
        std::shared_ptr<ParakeetModel> model = ParakeetModel::load(path.toStdString());
        if (!model->hasFloatMatrices() || quantized.isEmpty()) {
            outcome.model = std::move(model);
            return outcome;
        }
        // Float weights: run from the 8-bit copy, made at the first load.
        model.reset();
        // The float model has been released by now, so it and the 8-bit model are not held in
        // memory together.
        if (QFileInfo::exists(quantized)) {
            try {
                outcome.model = ParakeetModel::load(quantized.toStdString());
                return outcome;
            } catch (const ModelError&) {
                QFile::remove(quantized); // a damaged copy is made again from the original
            }
        }
        // Reached when there was no copy or the old one was just removed. The new copy is read
        // back through load, so it passes the same checks as any other model file.
        ParakeetModel::writeQuantized(path.toStdString(), quantized.toStdString());
        outcome.model = ParakeetModel::load(quantized.toStdString());
    } catch (const ModelError& e) {
        const QString detail = QString::fromUtf8(e.what());
        if (e.kind() == ModelError::Kind::unsupported) {
            // Well-formed but not usable here: fetching the same file again cannot help, so it stays.
            failWith(QStringLiteral("The speech model file %1 can’t be used: %2. Import a supported file, "
                                    "or delete this one to download the model again.")
                         .arg(path, detail));
        } else {
            // The file itself is unusable: delete it so the next attempt fetches it again.
            QFile::remove(path);
            if (!quantized.isEmpty())
                QFile::remove(quantized);
            failWith(QStringLiteral("The speech model file is damaged and was deleted; try again to "
                                    "download it anew. (%1)")
                         .arg(detail));
        }
    } catch (const std::system_error& e) {
        // A write that failed midway can leave a partial copy; the float original stays, so the
        // next attempt can quantise it again.
        QFile::remove(quantized);
        failWith(QStringLiteral("Couldn’t write the 8-bit copy of the speech model to %1 (%2). Check that "
                                "the folder is writable and the disk has space, then try again.")
                     .arg(quantized, QString::fromLocal8Bit(e.what())));
    } catch (const std::bad_alloc&) {
        failWith(QStringLiteral("There isn’t enough memory to load the speech model. Close some "
                                "applications and try again."));
    } catch (const std::exception& e) {
        failWith(
            QStringLiteral("Couldn’t load the speech model %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    return outcome;
}

QCoro::Task<void> SpeechModels::importFile(QString source) {
    // Local copies are handed to the worker job, which therefore reads no fields of this object.
    // The inner check can hold references to them because ModelImport::run calls it before
    // returning.
    const SpeechModelManifest manifest = m_manifest;
    const QString folder = m_folder;
    // The outcome travels as a value (see Outcome): the error text, empty on success.
    QFuture<QString> importing = QtConcurrent::run(&m_worker, [source, manifest, folder]() -> QString {
        return ModelImport::run(source, folder, manifest, [&manifest, &folder](const QString& copy) {
            const std::shared_ptr<ParakeetModel> model = ParakeetModel::load(copy.toStdString());
            // A default-constructed ParakeetConfig serves as the expected dimensions. The error
            // text begins with the temporary path, which ModelImport::run replaces with the name
            // of the chosen file.
            if (manifest.realDimensionsOnly && !(model->config() == ParakeetConfig{}))
                throw ModelError(copy.toStdString() + ": not Parakeet TDT 0.6B v3 (other dimensions)",
                                 ModelError::Kind::unsupported);
            // A float-weight file goes where its 8-bit copy is made from; the old copy is stale.
            if (model->hasFloatMatrices() && !manifest.floatFileName.isEmpty()) {
                // loadFile prefers an existing 8-bit copy to the float file, so a copy made from
                // the previous float file would hide the imported one.
                if (!manifest.quantizedFileName.isEmpty())
                    QFile::remove(QDir(folder).filePath(manifest.quantizedFileName));
                return manifest.floatFileName;
            }
            return manifest.fileName;
        });
    });
    // Only the folder changes: a model already held in m_models stays in use after a successful
    // import.
    const QString error = co_await importing;
    if (!error.isEmpty())
        throw TranscriberError::engineFailure(error);
}

} // namespace kelvo
