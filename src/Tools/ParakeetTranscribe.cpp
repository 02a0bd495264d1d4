/*
 * Loads one speech model, then runs every file through the same recognizer in order. A model that
 * cannot be loaded ends the run with status 1 before any file is read, while a failing file is
 * reported and the loop goes on, leaving 1 as the final status. Transcripts alone go to standard
 * output; progress, timings and errors go to standard error, so the output can be piped.
 */
#include "Tools/ParakeetTranscribe.h"

#include "Audio/AudioFileDecoder.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Transcription/SpeechModels.h"
#include "Transcription/TranscriberError.h"

#include <QNetworkAccessManager>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace kelvo {

namespace {

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void printError(const QString& text) {
    std::fprintf(stderr, "voxtrel-transcribe: %s\n", qPrintable(text));
}

// The model from the cache; the error text instead when the load fails (QCoro::waitFor cannot
// carry an exception out, so it is caught inside).
QCoro::Task<QString> loadCached(SpeechModels* store, SpeechModels::Model* model) {
    try {
        QCoro::Task<SpeechModels::Model> loading = store->get();
        *model = co_await std::move(loading);
    } catch (const TranscriberError& e) {
        co_return e.errorDescription();
    }
    // Empty text signals success; `*model` has been assigned by then.
    co_return QString();
}

} // namespace

int transcribeWithParakeet(const QStringList& files, const QString& modelFile,
                           const std::optional<QString>& language) {
    auto start = std::chrono::steady_clock::now();
    SpeechModels::Model model;
    try {
        if (!modelFile.isEmpty()) {
            model = ParakeetModel::load(modelFile.toStdString());
        } else {
            // Declared before the store, which receives its address, so that it is destroyed after
            // the store.
            QNetworkAccessManager network;
            SpeechModels store(&network);
            QObject::connect(&store, &SpeechModels::downloadProgress, [](qint64 got, qint64 total) {
                // A total of 0 or less gives no percentage and would risk a division by zero. The
                // carriage return redraws the same line.
                if (total > 0)
                    std::fprintf(stderr, "\rdownloading the speech model: %3d%%",
                                 static_cast<int>(100 * got / total));
            });
            // Blocks here while events are processed, so the locals whose addresses are passed in
            // outlive the task.
            const QString error = QCoro::waitFor(loadCached(&store, &model));
            if (!error.isEmpty()) {
                printError(QStringLiteral("cannot load the model: ") + error);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        printError(QStringLiteral("cannot load the model: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    const double loadSeconds = secondsSince(start);
    ParakeetRecognizer recognizer(model);
    int status = 0;
    for (const QString& file : files) {
        try {
            const std::vector<float> samples = AudioFileDecoder::decode(file);
            // Restarted after decoding, so the real-time factor covers recognition only.
            start = std::chrono::steady_clock::now();
            // An absent language is passed on as an empty string.
            const auto r = recognizer.transcribe(samples.data(), static_cast<int64_t>(samples.size()),
                                                 language.value_or(QString()).toStdString());
            const double total = secondsSince(start);
            std::printf("%s\n", QString::fromStdString(r.text).trimmed().toUtf8().constData());
            rusage usage{};
            // The peak covers the whole process so far, model included, so it cannot fall from one
            // file to the next. Linux reports it in kilobytes, hence the division by 1024 below.
            getrusage(RUSAGE_SELF, &usage);
            // Counts 16000 samples per second: 48000 samples are 3 s, and recognising them in 1.5
            // s gives a factor of 0.5. Empty audio reports 0 instead of dividing by zero.
            const double audio = static_cast<double>(samples.size()) / 16000.0;
            std::fprintf(
                stderr,
                "%s: audio %.2f s, model load %.2f s, features %.3f s, encoder %.3f s, decoder %.3f s, "
                "real-time factor %.3f, peak memory %.0f MB\n",
                qPrintable(file), audio, loadSeconds, r.featureSeconds, r.encoderSeconds, r.decoderSeconds,
                audio > 0 ? total / audio : 0.0, static_cast<double>(usage.ru_maxrss) / 1024.0);
        } catch (const AudioFileDecoder::DecodeError& e) {
            printError(file + QStringLiteral(": ") + e.errorDescription());
            status = 1;
        } catch (const std::exception& e) {
            printError(file + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            status = 1;
        }
    }
    return status;
}

} // namespace kelvo
