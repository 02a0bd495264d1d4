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
// size- and SHA-256-checked, see ModelDownloader). The published file holds 8-bit weights and is
// loaded as it is; a file with float weights (an earlier version's download, or an imported f16 file)
// is quantised to 8 bits at its first load and that copy cached beside it. All file work runs on this
// object's own worker thread; the caller (the main thread) awaits it.
//
// Files in the folder, in the order they are tried: the manifest's file (downloaded or imported), the
// 8-bit cache an earlier version made, the float file an earlier version downloaded; only when none
// is there is the file downloaded. A damaged file is deleted (the next attempt fetches it anew); a
// well-formed file this runtime cannot use (another model, an old quantisation format, an incomplete
// vocabulary) is kept and named in the error.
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

    // Copies a model file the user chose into the models folder, for machines that cannot download
    // it: checked against the manifest's pinned hash where there is one, else by loading it as the
    // expected model with the expected dimensions. The next get() after a failed one uses it. Throws
    // TranscriberError::engineFailure naming what is wrong.
    QCoro::Task<void> importFile(QString source);

    // Whether get() can load without downloading: a model is loaded, or one of the files it tries
    // (see above) is in the folder. A partial download does not count.
    bool hasLocalFile() const;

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
    // Run on the worker. loadLocal: the model from the files in the folder, or neither a model nor an
    // error when there are none. loadFile: one file, through its 8-bit copy when its weights are floats
    // (and `quantized` names where that copy goes).
    static Outcome loadLocal(const SpeechModelManifest& manifest, const QString& folder);
    static Outcome loadFile(const QString& path, const QString& quantized);

    QNetworkAccessManager* m_network;
    SpeechModelManifest m_manifest;
    QString m_folder;
    QThreadPool m_worker;
    Model m_models;
    QFuture<Outcome> m_loadTask;
};

} // namespace kelvo
