// The model store and the batch transcriber against a local HTTP server serving a small model.
#include "Transcription/SpeechModels.h"

#include "AI/CancellationToken.h"
#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/LiveTranscription.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/TranscriberError.h"
#include "support/HttpTestServer.h"
#include "support/ParakeetModelWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <qcoro/qcorotask.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace kelvo;
using kelvo::test::HttpTestServer;
using kelvo::test::ServeOptions;
using ::testing::HasSubstr;

namespace {

const QByteArray& modelBytes() {
    static const QByteArray bytes = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("kelvo-speechmodels-%1.bin").arg(getpid()));
        test::ParakeetModelWriter().write(path.toStdString());
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray b = f.readAll();
        f.remove();
        return b;
    }();
    return bytes;
}

QByteArray sha256(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

SpeechModelManifest manifestFor(const HttpTestServer& server, QByteArray hash = sha256(modelBytes())) {
    return {QStringLiteral("model.bin"), server.url(QStringLiteral("/model.bin")), std::move(hash), -1,
            QStringLiteral("model-q8.bin")};
}

int fileRequests(const HttpTestServer& server) {
    int n = 0;
    for (const auto& r : server.requests())
        n += r.path == "/model.bin";
    return n;
}

// The error text of a load (QCoro::waitFor cannot carry an exception, so it is caught inside).
QCoro::Task<QString> describe(QCoro::Task<SpeechModels::Model> task) {
    try {
        co_await std::move(task);
    } catch (const TranscriberError& e) {
        co_return e.errorDescription();
    }
    co_return QStringLiteral("(no error)");
}

QString errorOf(QCoro::Task<SpeechModels::Model> task) {
    return QCoro::waitFor(describe(std::move(task)));
}

std::vector<float> tone(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.05 * i) * std::sin(0.0007 * i));
    return v;
}

} // namespace

TEST(SpeechModels, ConcurrentCallsShareOneDownloadAndTheModelIsCachedAt8Bit) {
    HttpTestServer server;
    ServeOptions slow;
    slow.chunkSize = 64 * 1024;
    slow.chunkIntervalMs = 5;
    server.serveBytes("/model.bin", modelBytes(), slow);
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    EXPECT_EQ(store.folder(), QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + "/Kelvo/models");
    qint64 lastProgress = 0;
    QObject::connect(&store, &SpeechModels::downloadProgress,
                     [&](qint64 got, qint64) { lastProgress = got; });

    auto a = store.get();
    auto b = store.get();
    EXPECT_TRUE(store.isLoading());
    const auto ma = QCoro::waitFor(std::move(a));
    const auto mb = QCoro::waitFor(std::move(b));
    ASSERT_TRUE(ma);
    EXPECT_EQ(ma, mb);
    EXPECT_EQ(fileRequests(server), 1);
    EXPECT_EQ(lastProgress, modelBytes().size());
    EXPECT_EQ(ma->layers()[0].ff1Up.type(), GgmlType::Q8_0);
    EXPECT_TRUE(QFile::exists(store.folder() + "/model.bin"));
    EXPECT_TRUE(QFile::exists(store.folder() + "/model-q8.bin"));
    EXPECT_FALSE(QFile::exists(store.folder() + "/model.bin.part"));

    // Loaded: later calls return at once. A new store (next start) finds the files: no download.
    EXPECT_EQ(QCoro::waitFor(store.get()), ma);
    SpeechModels again(&network, manifestFor(server));
    EXPECT_TRUE(QCoro::waitFor(again.get()));
    EXPECT_EQ(fileRequests(server), 1);
}

TEST(SpeechModels, AFailedLoadReachesEveryWaiterAndTheNextCallStartsOver) {
    HttpTestServer server;
    server.enqueue(test::HttpResponse::text(503, "busy"));
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    auto a = store.get();
    auto b = store.get();
    EXPECT_THAT(errorOf(std::move(a)).toStdString(), HasSubstr("the server answered 503"));
    EXPECT_THAT(errorOf(std::move(b)).toStdString(), HasSubstr("the server answered 503"));
    EXPECT_EQ(fileRequests(server), 1);
    EXPECT_FALSE(store.models());

    server.serveBytes("/model.bin", modelBytes());
    EXPECT_TRUE(QCoro::waitFor(store.get()));
    EXPECT_EQ(fileRequests(server), 2);
}

TEST(SpeechModels, ADroppedDownloadResumesWithARangeRequest) {
    HttpTestServer server;
    const qint64 half = modelBytes().size() / 2;
    ServeOptions cut;
    cut.truncateAfter = half;
    server.serveBytes("/model.bin", modelBytes(), cut);
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    EXPECT_THAT(errorOf(store.get()).toStdString(), HasSubstr("interrupted"));
    EXPECT_EQ(QFileInfo(store.folder() + "/model.bin.part").size(), half);

    server.serveBytes("/model.bin", modelBytes());
    EXPECT_TRUE(QCoro::waitFor(store.get()));
    EXPECT_EQ(server.lastRequest().header("Range"), "bytes=" + QByteArray::number(half) + "-");
    EXPECT_EQ(ModelDownloader::sha256OfFile(store.folder() + "/model.bin"), sha256(modelBytes()));
}

TEST(SpeechModels, ChecksumsFromTheManifestOrTheHubAreEnforced) {
    const struct {
        const char* label;
        QByteArray pinned;
        QByteArray linkedEtag;
        bool ok;
    } cases[] = {
        {"pinned hash mismatch", QByteArray(64, 'a'), {}, false},
        {"hub etag matches", {}, "\"" + sha256(modelBytes()) + "\"", true},
        {"hub etag mismatch", {}, "\"" + QByteArray(64, 'b') + "\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HttpTestServer server;
        ServeOptions options;
        options.linkedEtag = c.linkedEtag;
        server.serveBytes("/model.bin", modelBytes(), options);
        QNetworkAccessManager network;
        const QString folder =
            QDir::temp().filePath(QStringLiteral("kelvo-models-%1-%2").arg(getpid()).arg(c.label));
        SpeechModels store(&network, manifestFor(server, c.pinned), folder);
        const QString error = errorOf(store.get());
        if (c.ok) {
            EXPECT_EQ(error, "(no error)");
        } else {
            EXPECT_THAT(error.toStdString(), HasSubstr("damaged"));
            EXPECT_FALSE(QFile::exists(folder + "/model.bin.part"));
            EXPECT_FALSE(QFile::exists(folder + "/model.bin"));
        }
        QDir(folder).removeRecursively();
    }
}

TEST(SpeechModels, OfflineAndDamagedFilesGiveClearErrors) {
    QNetworkAccessManager network;
    quint16 closedPort = 0;
    {
        HttpTestServer probe;
        closedPort = probe.port();
    }
    SpeechModelManifest offline{QStringLiteral("model.bin"),
                                QUrl(QStringLiteral("http://127.0.0.1:%1/model.bin").arg(closedPort)),
                                {},
                                -1,
                                QStringLiteral("model-q8.bin")};
    SpeechModels store(&network, offline);
    EXPECT_THAT(errorOf(store.get()).toStdString(), HasSubstr("offline"));

    // A file that downloads fine but is not a model: the error says so and the file is removed.
    HttpTestServer server;
    const QByteArray junk(5000, 'x');
    server.serveBytes("/model.bin", junk);
    SpeechModels junkStore(&network, manifestFor(server, sha256(junk)),
                           QDir::temp().filePath(QStringLiteral("kelvo-junk-%1").arg(getpid())));
    EXPECT_THAT(errorOf(junkStore.get()).toStdString(), HasSubstr("damaged and was deleted"));
    EXPECT_FALSE(QFile::exists(junkStore.folder() + "/model.bin"));
    QDir(junkStore.folder()).removeRecursively();
}

TEST(BatchTranscriber, EmptyClipNeedsNoModelAndTextComesBackTrimmed) {
    HttpTestServer server;
    server.serveBytes("/model.bin", modelBytes());
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    BatchTranscriber transcriber(&store);
    EXPECT_EQ(QCoro::waitFor(transcriber.transcribe({}, std::nullopt)), QString());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(transcriber.hasRecognizer());

    // Two clips queued at once share the load and run one after the other on the worker.
    auto first = transcriber.transcribe(tone(32000), QStringLiteral("en"));
    auto second = transcriber.transcribe(tone(24000), QStringLiteral("xx"));
    const QString a = QCoro::waitFor(std::move(first));
    const QString b = QCoro::waitFor(std::move(second));
    for (const QString& text : {a, b})
        EXPECT_EQ(text, text.trimmed());
    EXPECT_TRUE(transcriber.hasRecognizer());
    EXPECT_EQ(fileRequests(server), 1);
}

// The kind of failure of a transcription (QCoro::waitFor cannot carry an exception).
QCoro::Task<QString> outcomeOf(QCoro::Task<QString> task) {
    try {
        co_return QStringLiteral("text: ") + co_await std::move(task);
    } catch (const TranscriberError& e) {
        co_return e.kind() == TranscriberError::Kind::cancelled ? QStringLiteral("cancelled")
                                                                : e.errorDescription();
    }
}

TEST(BatchTranscriber, ACancelledTokenStopsItsClipAndLeavesTheOthersAlone) {
    HttpTestServer server;
    server.serveBytes("/model.bin", modelBytes());
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    BatchTranscriber transcriber(&store);

    // Cancelled while the model loads: the clip never reaches the engine.
    auto duringLoad = CancellationToken::create();
    auto loading = outcomeOf(transcriber.transcribe(tone(16000), std::nullopt, duringLoad));
    duringLoad->cancel();
    EXPECT_EQ(QCoro::waitFor(std::move(loading)), QStringLiteral("cancelled"));
    ASSERT_TRUE(transcriber.hasRecognizer());

    // Cancelled while queued behind another clip on the worker: the engine stops at its first check;
    // the clip before it and a later one with an untouched token finish normally.
    auto queued = CancellationToken::create(), untouched = CancellationToken::create();
    auto first = outcomeOf(transcriber.transcribe(tone(160000), std::nullopt));
    auto second = outcomeOf(transcriber.transcribe(tone(160000), std::nullopt, queued));
    auto third = outcomeOf(transcriber.transcribe(tone(16000), std::nullopt, untouched));
    queued->cancel();
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).startsWith(QStringLiteral("text: ")));
    EXPECT_EQ(QCoro::waitFor(std::move(second)), QStringLiteral("cancelled"));
    EXPECT_TRUE(QCoro::waitFor(std::move(third)).startsWith(QStringLiteral("text: ")));
}

// A dictation handed over in pieces while it is recorded gives the text the recogniser gives the
// finished clip with the same chunking, and can be heard again with another hint; nothing is live
// before the model is loaded, and a cancelled call says so.
TEST(BatchTranscriber, LiveTranscriptionGivesTheTextOfTheFinishedClip) {
    HttpTestServer server;
    server.serveBytes("/model.bin", modelBytes());
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server));
    BatchTranscriber transcriber(&store);
    EXPECT_EQ(transcriber.startLive(std::nullopt), nullptr);
    ASSERT_TRUE(QCoro::waitFor(store.get()));

    std::vector<float> clip = tone(16000 * 9);
    for (size_t i = 0; i < clip.size(); ++i) // a changing signal, so chunks differ
        clip[i] *= static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(i) / 9000.0));
    ParakeetRecognizer recognizer(store.models());
    recognizer.setChunking(ParakeetChunking::dictation());
    const auto expected = [&](const char* hint) {
        return QString::fromStdString(
                   recognizer.transcribe(clip.data(), static_cast<int64_t>(clip.size()), hint).text)
            .trimmed();
    };

    auto live = transcriber.startLive(std::nullopt);
    ASSERT_NE(live, nullptr);
    const size_t piece = 16000 / 4, kept = 5000;
    for (size_t at = 0; at + kept < clip.size(); at += piece) {
        live->append({clip.begin() + static_cast<std::ptrdiff_t>(at),
                      clip.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, clip.size() - kept))});
        if (at % (piece * 8) == 0)
            EXPECT_TRUE(
                QCoro::waitFor(outcomeOf(live->preview(192000))).startsWith(QStringLiteral("text: ")));
    }
    EXPECT_EQ(live->samplesReceived(), clip.size() - kept);
    EXPECT_EQ(QCoro::waitFor(outcomeOf(live->finish({clip.end() - kept, clip.end()}))),
              QStringLiteral("text: ") + expected(""));
    EXPECT_EQ(QCoro::waitFor(outcomeOf(live->redecode(QStringLiteral("en")))),
              QStringLiteral("text: ") + expected("en"));

    auto cancelled = CancellationToken::create();
    cancelled->cancel();
    auto other = transcriber.startLive(QStringLiteral("en"));
    other->append(tone(16000 * 5));
    EXPECT_EQ(QCoro::waitFor(outcomeOf(other->preview(192000, cancelled))), QStringLiteral("cancelled"));
}

TEST(SpeechModels, AnIncompleteModelVocabularyIsReplacedByTheListFromTheManifest) {
    test::ParakeetModelWriter writer;
    for (int i = 0; i < 50; ++i)
        writer.pieces.push_back("q" + std::to_string(i));
    const QString path = QDir::temp().filePath(QStringLiteral("kelvo-short-%1.bin").arg(getpid()));
    writer.write(path.toStdString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.remove();
    QByteArray list;
    for (int i = 0; i < 64; ++i)
        list += "p" + QByteArray::number(i) + " " + QByteArray::number(i) + "\n";

    HttpTestServer server;
    server.serveBytes("/model.bin", bytes);
    server.serveBytes("/vocab.txt", list);
    QNetworkAccessManager network;
    SpeechModelManifest manifest = manifestFor(server, sha256(bytes));
    manifest.vocabularyUrl = server.url(QStringLiteral("/vocab.txt"));
    manifest.vocabularyFileName = QStringLiteral("vocab.txt");
    SpeechModels store(&network, manifest);
    const auto model = QCoro::waitFor(store.get());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->pieces()[63], "p63");
    EXPECT_TRUE(QFile::exists(store.folder() + "/vocab.txt"));
}
