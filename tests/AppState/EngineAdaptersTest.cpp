// The on-device engine adapters: worker failures become the user-facing texts the controller shows.
#include "AppState/AudioFileMediaDecoder.h"
#include "AppState/ParakeetTranscriberEngine.h"
#include "AppState/WhisperTranscriberEngine.h"
#include "Models/NetworkPolicy.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/SpeechModels.h"
#include "Transcription/TranscriberError.h"
#include "Transcription/WhisperTranscriber.h"
#include "support/HttpTestServer.h"
#include "support/ParakeetModelWriter.h"
#include "support/RandomWhisperModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace kelvo {
namespace {

// The model source handed to the transcriber throws on each call, so no model is ever loaded. What
// gets checked is that the exception's text comes back from load as an error value and does not
// escape through waitFor.
TEST(WhisperTranscriberEngine, reportsLoadFailuresAndTheNotReadyText) {
    std::atomic<int> attempts = 0;
    WhisperTranscriber transcriber([&](const WhisperTranscriber::Progress&) -> std::string {
        ++attempts;
        throw TranscriberError::engineFailure(QStringLiteral("Couldn’t download the model: disk full"));
    });
    WhisperTranscriberEngine engine(transcriber);

    // The final count of 2 covers just the two load calls, so asking for text this early must fail
    // without running the source.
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

// Three stages share one models folder, and their order matters: the damaged download must leave
// nothing there, the good one installs the file, and the last engine has to find it. Each stage
// builds its own transcriber and engine, so what is on disk carries over and a model held in
// memory does not.
TEST(WhisperTranscriberEngine, downloadsTheModelAtFirstLoadAndReusesIt) {
    QTemporaryDir source;
    const QString written = source.filePath(QStringLiteral("model.bin"));
    test::RandomWhisperModel tiny;
    tiny.width = 32;
    tiny.heads = 2;
    tiny.encoderLayers = 1;
    tiny.decoderLayers = 1;
    tiny.type = GgmlType::Q5_0;
    tiny.write(written.toStdString());
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QList<QPair<QByteArray, QByteArray>> linkedSize = {
        {"X-Linked-Size", QByteArray::number(bytes.size())}};
    // The body is the same intact model as on the other route, announced with its true size. Its
    // checksum header has the 64 digits of a SHA-256 in hex but isn't the sum of this body.
    server.serveBytes("/damaged.bin", bytes,
                      {.linkedEtag = "\"" + QByteArray(64, '0') + "\"", .extraHeaders = linkedSize});
    // The +1 keeps the body to at most four chunks: 1003 bytes go out as 251, 251, 251 and 250,
    // where a plain 250 would leave a fifth chunk of 3 bytes. The pauses between chunks let
    // progress be reported more than once.
    server.serveBytes("/model.bin", bytes,
                      {.linkedEtag = "\"" + ModelDownloader::sha256OfFile(written) + "\"",
                       .chunkSize = bytes.size() / 4 + 1,
                       .chunkIntervalMs = 20,
                       .extraHeaders = linkedSize});
    QNetworkAccessManager network;
    SpeechModelManifest manifest = SpeechModelManifest::whisperLargeV3TurboQ5();
    const QString installed =
        QDir(WhisperTranscriberEngine::defaultModelsFolder()).filePath(manifest.fileName);

    // A copy that fails its checksum is not kept, and the user learns why.
    manifest.url = server.url(QStringLiteral("/damaged.bin"));
    {
        WhisperTranscriber transcriber(WhisperTranscriber::cachedModelSource());
        WhisperTranscriberEngine engine(transcriber, &network, manifest);
        const TextResult failed = QCoro::waitFor(engine.load({}));
        ASSERT_FALSE(failed.ok());
        EXPECT_FALSE(failed.error().isEmpty());
        // A rejected file left under this name could pass for an installed copy in the next stage,
        // which would then load without a download.
        EXPECT_FALSE(QFileInfo::exists(installed));
    }

    manifest.url = server.url(QStringLiteral("/model.bin"));
    {
        WhisperTranscriber transcriber(WhisperTranscriber::cachedModelSource());
        WhisperTranscriberEngine engine(transcriber, &network, manifest);
        std::vector<double> steps;
        const TextResult loaded = QCoro::waitFor(engine.load([&](double p) { steps.push_back(p); }));
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        EXPECT_EQ(QFileInfo(installed).size(), bytes.size());
        // ASSERT, because the size is unsigned: with fewer than two steps, steps.size() - 2 below
        // would wrap around and index far outside the vector.
        ASSERT_GE(steps.size(), 3u); // several download steps, then the end
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        EXPECT_GT(steps.front(), 0.0);
        EXPECT_LE(steps[steps.size() - 2], 0.9 + 1e-9); // the download takes its share only
        EXPECT_EQ(steps.back(), 1.0);
        // One second of silence at Whisper's 16 kHz. The text from so small a test model means
        // nothing, so just success is checked.
        EXPECT_TRUE(
            QCoro::waitFor(engine.transcribe(std::vector<float>(16000, 0.0f), std::nullopt, {})).ok());
    }

    // A complete copy is used as it is.
    const int requests = server.requestCount();
    WhisperTranscriber transcriber(WhisperTranscriber::cachedModelSource());
    WhisperTranscriberEngine engine(transcriber, &network, manifest);
    EXPECT_TRUE(QCoro::waitFor(engine.load({})).ok());
    // The URL still points at the working route, so a needless second download would succeed
    // quietly; the request count is what gives it away.
    EXPECT_EQ(server.requestCount(), requests);
}

// With the airgap on nothing is downloaded; a file imported by hand is checked as a Whisper model and
// then loaded from the models folder.
TEST(WhisperTranscriberEngine, theAirgapStopsTheDownloadAndAnImportedFileIsUsed) {
    QTemporaryDir source;
    const QString tinyPath = source.filePath(QStringLiteral("tiny-whisper.bin"));
    test::RandomWhisperModel tiny;
    tiny.width = 32;
    tiny.heads = 2;
    tiny.encoderLayers = 1;
    tiny.decoderLayers = 1;
    tiny.write(tinyPath.toStdString());
    const QString junkPath = source.filePath(QStringLiteral("junk.bin"));
    {
        QFile junk(junkPath);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(1000, 'j'));
    }
    test::HttpTestServer server;
    server.serveBytes("/model.bin", QByteArray("never fetched"));
    QNetworkAccessManager network;
    SpeechModelManifest manifest = SpeechModelManifest::whisperLargeV3TurboQ5();
    manifest.url = server.url(QStringLiteral("/model.bin"));
    WhisperTranscriber transcriber(WhisperTranscriber::cachedModelSource());

    // The switch is static and outlives the engines. Until it is reset, the checks are EXPECT and
    // not ASSERT, so a failed one can't end the test with the airgap still on.
    NetworkPolicy::setAirgap(true);
    WhisperTranscriberEngine strict(transcriber, &network, manifest);
    EXPECT_EQ(QCoro::waitFor(strict.load({})).error(),
              QStringLiteral("Airgap is on — the speech model can’t be downloaded; turn it off once, or "
                             "import the file"));
    EXPECT_EQ(server.requestCount(), 0);
    // Only the real model's dimensions pass an import.
    EXPECT_THAT(QCoro::waitFor(strict.importModel(tinyPath)).error().toStdString(),
                ::testing::HasSubstr("not Whisper large-v3-turbo"));

    // Lifts the dimension check, which would refuse this width-32 model just as it did above. The
    // change comes after the last call on strict.
    manifest.realDimensionsOnly = false;
    WhisperTranscriberEngine engine(transcriber, &network, manifest);
    EXPECT_THAT(QCoro::waitFor(engine.importModel(junkPath)).error().toStdString(),
                ::testing::HasSubstr("not a model file"));
    const TextResult imported = QCoro::waitFor(engine.importModel(tinyPath));
    EXPECT_TRUE(imported.ok()) << imported.error().toStdString();
    // Still runs under the airgap, so it has to succeed from the file just imported.
    const TextResult loaded = QCoro::waitFor(engine.load({}));
    NetworkPolicy::setAirgap(false);
    EXPECT_TRUE(loaded.ok()) << loaded.error().toStdString();
    EXPECT_EQ(server.requestCount(), 0);
    // Hidden files are listed too, so a leftover from the refused imports would make this fail
    // whatever its name.
    EXPECT_EQ(QDir(WhisperTranscriberEngine::defaultModelsFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{manifest.fileName});
}

TEST(ParakeetTranscriberEngine, reportsADamagedModelThenLoadsAGoodOne) {
    QTemporaryDir dir;
    const SpeechModelManifest manifest = SpeechModelManifest::parakeetV3();
    const QString modelPath = QDir(dir.path()).filePath(manifest.fileName);
    {
        // Written under the manifest's file name, so the engine takes it for the installed model
        // and has no reason to download one.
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

    // Puts a good model at the same path and keeps the same engine, so the second load must read
    // the disk again and not repeat the earlier failure.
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
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(decoded.error);
    EXPECT_FALSE(decoded.error->isEmpty());
    EXPECT_TRUE(decoded.samples.empty());
}

} // namespace
} // namespace kelvo
