// The on-device engine adapters: worker failures become the user-facing texts the controller shows.
#include "AppState/AudioFileMediaDecoder.h"
#include "AppState/ParakeetTranscriberEngine.h"
#include "AppState/WhisperTranscriberEngine.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/SpeechModels.h"
#include "Transcription/TranscriberError.h"
#include "Transcription/WhisperTranscriber.h"
#include "support/ParakeetModelWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace kelvo {
namespace {

TEST(WhisperTranscriberEngine, reportsLoadFailuresAndTheNotReadyText) {
    std::atomic<int> attempts = 0;
    WhisperTranscriber transcriber([&](const WhisperTranscriber::Progress&) -> std::string {
        ++attempts;
        throw TranscriberError::engineFailure(QStringLiteral("Couldn’t download the model: disk full"));
    });
    WhisperTranscriberEngine engine(transcriber);

    const TextResult early =
        QCoro::waitFor(engine.transcribe(std::vector<float>(1600, 0.0f), std::nullopt, {}));
    EXPECT_FALSE(early.ok());
    EXPECT_EQ(early.error(), QStringLiteral("The speech model isn't loaded yet."));

    const TextResult loaded = QCoro::waitFor(engine.load({}));
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), QStringLiteral("Couldn’t download the model: disk full"));
    EXPECT_FALSE(QCoro::waitFor(engine.load({})).ok());
    EXPECT_EQ(attempts.load(), 2); // a failed load is retried by the next call
}

TEST(ParakeetTranscriberEngine, reportsADamagedModelThenLoadsAGoodOne) {
    QTemporaryDir dir;
    const SpeechModelManifest manifest = SpeechModelManifest::parakeetV3();
    const QString modelPath = QDir(dir.path()).filePath(manifest.fileName);
    {
        QFile damaged(modelPath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a model");
    }
    QNetworkAccessManager network;
    SpeechModels models(&network, manifest, dir.path());
    BatchTranscriber batch(&models);
    ParakeetTranscriberEngine engine(models, batch);

    const TextResult failed = QCoro::waitFor(engine.load());
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().startsWith(QStringLiteral("The speech model file is damaged")))
        << failed.error().toStdString();

    test::ParakeetModelWriter().write(modelPath.toStdString());
    EXPECT_TRUE(QCoro::waitFor(engine.load()).ok());
    EXPECT_TRUE(QCoro::waitFor(engine.transcribe(std::vector<float>(16000, 0.05f), std::nullopt)).ok());
}

TEST(AudioFileMediaDecoder, givesTheDecodersTextForAFileThatIsNotMedia) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is plain text, not audio");
    file.close();

    const DecodedAudio decoded = QCoro::waitFor(AudioFileMediaDecoder().decode(path));
    ASSERT_TRUE(decoded.error);
    EXPECT_FALSE(decoded.error->isEmpty());
    EXPECT_TRUE(decoded.samples.empty());
}

} // namespace
} // namespace kelvo
