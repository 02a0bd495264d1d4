#pragma once

#include "Transcription/SpeechModelManifest.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace kelvo {

class ParakeetModel;

// The Parakeet model set: downloaded once into the models cache, loaded once per process.
//
// get() returns the loaded model, downloading it first when it is not in the cache (resumable,
// size- and SHA-256-checked, see ModelDownloader). At the first load the large matrices are
// quantised to 8 bits and the result cached beside the download; later loads map that copy. All file
// work runs on this object's own worker thread; the caller (the main thread) awaits it.
//
// Concurrent calls share one in-flight load; when it fails, every waiter gets the error and the
// next call starts over (continuing a partial download).
class SpeechModels : public QObject {
    Q_OBJECT
public:
    using Model = std::shared_ptr<const ParakeetModel>;

    // folder: where model files live; empty = $XDG_CACHE_HOME/Kelvo/models (~/.cache/Kelvo/models).
    explicit SpeechModels(QNetworkAccessManager* network,
                          SpeechModelManifest manifest = SpeechModelManifest::parakeetV3(),
                          QString folder = {}, QObject* parent = nullptr);
    ~SpeechModels() override;

    // The loaded model set. Throws TranscriberError::engineFailure.
    QCoro::Task<Model> get();

    // The loaded model, or nullptr while none is loaded.
    Model models() const { return m_models; }
    bool isLoading() const { return m_loadTask.isValid() && !m_loadTask.isFinished(); }
    const QString& folder() const { return m_folder; }

    // $XDG_CACHE_HOME/Kelvo/models
    static QString defaultFolder();

signals:
    // Download progress of the model file (total -1 while unknown).
    void downloadProgress(qint64 received, qint64 total);

private:
    // What a load ends with. Errors travel as values: a future carrying an exception does not
    // reliably wake its awaiters with this Qt version.
    struct Outcome {
        Model model;
        std::exception_ptr error;
    };
    QCoro::Task<void> runLoad(std::shared_ptr<QPromise<Outcome>> promise);
    // Runs on the worker: loads the 8-bit copy, making it first when needed.
    static Outcome loadQuantized(const QString& original, const QString& quantized,
                                 const std::vector<std::string>& vocabulary);
    // The replacement vocabulary when the downloaded file's own is incomplete (fetched once).
    QCoro::Task<std::vector<std::string>> replacementVocabulary(QString original);

    QNetworkAccessManager* m_network;
    SpeechModelManifest m_manifest;
    QString m_folder;
    QThreadPool m_worker;
    Model m_models;
    QFuture<Outcome> m_loadTask;
};

} // namespace kelvo
