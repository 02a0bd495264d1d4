// The on-device engine adapters: worker failures become the user-facing texts the controller shows.
#include "AppState/AudioFileMediaDecoder.h"
#include "AppState/WhisperTranscriberEngine.h"
#include "Transcription/TranscriberError.h"
#include "Transcription/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QFile>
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
