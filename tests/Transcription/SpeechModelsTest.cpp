// The model store and the batch transcriber against a local HTTP server serving a small model.
#include "Transcription/SpeechModels.h"

#include "AI/CancellationToken.h"
#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "Models/NetworkPolicy.h"
#include "Transcription/BatchTranscriber.h"
#include "Transcription/LiveTranscription.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/TranscriberError.h"
#include "support/HttpTestServer.h"
#include "support/ParakeetModelWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>

using namespace kelvo;
using kelvo::test::HttpResponse;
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

// A manifest pinning the hash (and the size of the served bytes) of /model.bin.
SpeechModelManifest manifestFor(const HttpTestServer& server, QByteArray hash = sha256(modelBytes()),
                                qint64 size = modelBytes().size()) {
    SpeechModelManifest manifest;
    manifest.fileName = QStringLiteral("model.bin");
    manifest.url = server.url(QStringLiteral("/model.bin"));
    manifest.sha256 = std::move(hash);
    manifest.size = size;
    manifest.quantizedFileName = QStringLiteral("model-q8.bin");
    manifest.realDimensionsOnly = false;
    return manifest;
}

// The hub's headers naming the file's hash and size.
ServeOptions hubHeaders(const QByteArray& bytes) {
    ServeOptions options;
    options.linkedEtag = "\"" + sha256(bytes) + "\"";
    options.extraHeaders.append({"X-Linked-Size", QByteArray::number(bytes.size())});
    return options;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray writtenModel(const test::ParakeetModelWriter& writer) {
    const QString path = QDir::temp().filePath(QStringLiteral("kelvo-model-%1.bin").arg(getpid()));
    writer.write(path.toStdString());
    QByteArray bytes = readAll(path);
    QFile::remove(path);
    return bytes;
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

    // Loaded: later calls return at once, every time the same model, which stays cached. A new
    // store (next start) finds the files: no download.
    EXPECT_EQ(QCoro::waitFor(store.get()), ma);
    EXPECT_EQ(QCoro::waitFor(store.get()), ma);
    EXPECT_EQ(store.models(), ma);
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

// As the hub serves files, the request may be redirected (302) to a storage host: the range request
// of the second attempt goes through the same hop and reaches the storage host.
TEST(SpeechModels, ADroppedDownloadResumesWithARangeRequest) {
    for (const bool viaRedirect : {false, true}) {
        SCOPED_TRACE(viaRedirect ? "redirected to a storage host" : "served directly");
        HttpTestServer server;
        HttpTestServer storage;
        HttpTestServer& files = viaRedirect ? storage : server;
        const QByteArray filePath = viaRedirect ? "/blobs/model" : "/model.bin";
        if (viaRedirect) {
            HttpResponse hop;
            hop.status = 302;
            hop.withHeader("Location", storage.url(QString::fromLatin1(filePath)).toEncoded());
            server.route("/model.bin", hop);
        }
        const qint64 half = modelBytes().size() / 2;
        ServeOptions cut;
        cut.truncateAfter = half;
        files.serveBytes(filePath, modelBytes(), cut);
        QNetworkAccessManager network;
        const QString folder =
            QDir::temp().filePath(QStringLiteral("kelvo-models-%1-resume-%2").arg(getpid()).arg(viaRedirect));
        SpeechModels store(&network, manifestFor(server), folder);
        EXPECT_THAT(errorOf(store.get()).toStdString(), HasSubstr("interrupted"));
        EXPECT_EQ(QFileInfo(store.folder() + "/model.bin.part").size(), half);
        // Half a download is no model on disk: "Check my setup" says it is not downloaded.
        EXPECT_FALSE(store.hasLocalFile());

        files.serveBytes(filePath, modelBytes());
        EXPECT_TRUE(QCoro::waitFor(store.get()));
        EXPECT_EQ(files.lastRequest().path, filePath);
        EXPECT_EQ(files.lastRequest().header("Range"), "bytes=" + QByteArray::number(half) + "-");
        EXPECT_EQ(ModelDownloader::sha256OfFile(store.folder() + "/model.bin"), sha256(modelBytes()));
        EXPECT_TRUE(store.hasLocalFile());
        // The 8-bit copy alone, as an earlier version left it, is a model on disk too.
        ASSERT_TRUE(QFile::remove(store.folder() + "/model.bin"));
        EXPECT_TRUE(SpeechModels(&network, manifestFor(server), folder).hasLocalFile());
        QDir(folder).removeRecursively();
    }
}

TEST(SpeechModels, ChecksumsFromTheManifestOrTheHubAreEnforced) {
    const QByteArray size = QByteArray::number(modelBytes().size());
    const struct {
        const char* label;
        QByteArray pinned;
        QByteArray linkedEtag;
        QByteArray linkedSize;
        const char* error; // nullptr: kept
        // As the hub serves files: its answer is a 302 to a storage host, and the hash headers come
        // on that hop, not with the file.
        bool viaRedirect = false;
    } cases[] = {
        {"pinned hash mismatch", QByteArray(64, 'a'), {}, {}, "damaged"},
        {"hub etag and size match", {}, "\"" + sha256(modelBytes()) + "\"", size, nullptr},
        {"hub etag mismatch", {}, "\"" + QByteArray(64, 'b') + "\"", size, "damaged"},
        {"hub size mismatch", {}, "\"" + sha256(modelBytes()) + "\"", "12", "damaged"},
        // Nothing names the file: never trusted, and the transfer stops at once.
        {"no headers", {}, {}, {}, "didn’t say which file it sent"},
        {"hub etag without size", {}, "\"" + sha256(modelBytes()) + "\"", {}, "didn’t say which file"},
        {"hub size without etag", {}, {}, size, "didn’t say which file it sent"},
        {"hub etag not a sha-256", {}, "\"abc123\"", size, "didn’t say which file it sent"},
        {"redirect: hub etag and size on the hop",
         {},
         "\"" + sha256(modelBytes()) + "\"",
         size,
         nullptr,
         true},
        {"redirect: hub etag mismatch on the hop",
         {},
         "\"" + QByteArray(64, 'b') + "\"",
         size,
         "damaged",
         true},
        {"redirect: pinned hash, no headers", sha256(modelBytes()), {}, {}, nullptr, true},
        {"redirect: no headers on either answer", {}, {}, {}, "didn’t say which file it sent", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HttpTestServer server;
        HttpTestServer storage;
        if (c.viaRedirect) {
            storage.serveBytes("/blobs/model", modelBytes());
            HttpResponse hop;
            hop.status = 302;
            hop.withHeader("Location", storage.url(QStringLiteral("/blobs/model")).toEncoded());
            if (!c.linkedEtag.isEmpty())
                hop.withHeader("X-Linked-Etag", c.linkedEtag);
            if (!c.linkedSize.isEmpty())
                hop.withHeader("X-Linked-Size", c.linkedSize);
            server.route("/model.bin", hop);
        } else {
            ServeOptions options;
            options.linkedEtag = c.linkedEtag;
            if (!c.linkedSize.isEmpty())
                options.extraHeaders.append({"X-Linked-Size", c.linkedSize});
            server.serveBytes("/model.bin", modelBytes(), options);
        }
        QNetworkAccessManager network;
        const QString folder =
            QDir::temp().filePath(QStringLiteral("kelvo-models-%1-%2").arg(getpid()).arg(c.label));
        SpeechModels store(
            &network, manifestFor(server, c.pinned, c.pinned.isEmpty() ? -1 : size.toLongLong()), folder);
        const QString error = errorOf(store.get());
        if (!c.error) {
            EXPECT_EQ(error, "(no error)");
            if (c.viaRedirect) {
                EXPECT_EQ(storage.requestCount(), 1) << "the file did not come from the storage host";
            }
        } else {
            EXPECT_THAT(error.toStdString(), HasSubstr(c.error));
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
    SpeechModelManifest offline;
    offline.fileName = QStringLiteral("model.bin");
    offline.url = QUrl(QStringLiteral("http://127.0.0.1:%1/model.bin").arg(closedPort));
    SpeechModels store(&network, offline);
    EXPECT_THAT(errorOf(store.get()).toStdString(), HasSubstr("offline"));

    // A file that downloads fine but is not a model: the error says so and the file is removed.
    HttpTestServer server;
    const QByteArray junk(5000, 'x');
    server.serveBytes("/model.bin", junk);
    SpeechModels junkStore(&network, manifestFor(server, sha256(junk), junk.size()),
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

// The published file is 8-bit already: served under its real name with the hub's headers, it is
// loaded as it is, with no second copy beside it.
TEST(SpeechModels, ThePublishedQ8FileIsLoadedWithoutASecondCopy) {
    test::ParakeetModelWriter writer; // every 2-D weight in q8_0, the rest as in the f16 file
    writer.matrixType = GgmlType::Q8_0;
    writer.config.fileType = 2007;
    const QByteArray bytes = writtenModel(writer);
    const SpeechModelManifest published = SpeechModelManifest::parakeetV3();
    EXPECT_EQ(published.url.fileName(), QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"));
    EXPECT_EQ(published.fileName, published.url.fileName());

    HttpTestServer server;
    server.serveBytes("/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", bytes,
                      hubHeaders(bytes));
    SpeechModelManifest manifest = published;
    manifest.url = server.url(QStringLiteral("/ggml-org/parakeet-GGUF/resolve/main/") + published.fileName);
    manifest.realDimensionsOnly = false;
    QNetworkAccessManager network;
    SpeechModels store(&network, manifest);
    const auto model = QCoro::waitFor(store.get());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->layers()[0].ff1Up.type(), GgmlType::Q8_0);
    EXPECT_EQ(model->path(), (store.folder() + "/" + published.fileName).toStdString());
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files), QStringList{published.fileName});
    EXPECT_EQ(server.requestCount(), 1);
}

// Copies an earlier version left under the old names are used instead of a download: its 8-bit cache,
// else its f16 download (quantised once into that cache).
TEST(SpeechModels, AnEarlierVersionsCopiesAreUsedWithoutADownload) {
    test::ParakeetModelWriter writer;
    writer.matrixType = GgmlType::F16;
    const SpeechModelManifest published = SpeechModelManifest::parakeetV3();
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "8-bit cache" : "f16 download only");
        QTemporaryDir dir;
        const QString f16 = dir.filePath(QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin"));
        const QString q8 = dir.filePath(QStringLiteral("parakeet-tdt-0.6b-v3-q8_0.bin"));
        writer.write(f16.toStdString());
        if (withCache) {
            // An earlier version's cache: the f16 header (file type 1) over q8_0 blocks.
            test::ParakeetModelWriter cache = writer;
            cache.matrixType = GgmlType::Q8_0;
            cache.write(q8.toStdString());
        }
        HttpTestServer server;
        SpeechModelManifest manifest = published;
        manifest.url = server.url(QStringLiteral("/") + published.fileName);
        QNetworkAccessManager network;
        SpeechModels store(&network, manifest, dir.path());
        const auto model = QCoro::waitFor(store.get());
        ASSERT_TRUE(model);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(model->path(), q8.toStdString());
        EXPECT_EQ(model->layers()[0].ff1Up.type(), GgmlType::Q8_0);
        EXPECT_FALSE(QFile::exists(dir.filePath(published.fileName)));
    }
}

// The published file carries its whole vocabulary; one that does not is refused with a message that
// says so, and the download is kept (fetching it again cannot help).
TEST(SpeechModels, AnIncompleteVocabularyIsRefusedAndTheFileKept) {
    test::ParakeetModelWriter writer;
    for (int i = 0; i < 60; ++i)
        writer.pieces.push_back("p" + std::to_string(i));
    const QByteArray bytes = writtenModel(writer);
    HttpTestServer server;
    server.serveBytes("/model.bin", bytes, hubHeaders(bytes));
    SpeechModelManifest manifest = manifestFor(server, {}, -1);
    QNetworkAccessManager network;
    SpeechModels store(&network, manifest);
    const QString error = errorOf(store.get());
    EXPECT_THAT(error.toStdString(),
                HasSubstr("the vocabulary holds 60 pieces but the model has 64 outputs"));
    EXPECT_THAT(error.toStdString(), HasSubstr("can’t be used"));
    EXPECT_EQ(readAll(store.folder() + "/model.bin"), bytes);
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files), QStringList{"model.bin"});
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(SpeechModels, TheAirgapStopsTheDownloadAndTheFileCanBeImported) {
    HttpTestServer server;
    server.serveBytes("/model.bin", modelBytes(), hubHeaders(modelBytes()));
    QNetworkAccessManager network;
    SpeechModelManifest manifest = manifestFor(server, {}, -1);
    manifest.floatFileName = QStringLiteral("model-f16.bin");
    SpeechModels store(&network, manifest);
    NetworkPolicy::setAirgap(true);
    EXPECT_EQ(
        errorOf(store.get()),
        QStringLiteral("Airgap is on — the speech model can’t be downloaded; turn it off once, or import "
                       "the file"));
    EXPECT_EQ(server.requestCount(), 0);

    // Import: a file that is no model is refused and leaves nothing behind.
    QTemporaryDir source;
    const QString junk = source.filePath(QStringLiteral("notes.bin"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'x'));
    }
    auto importError = [&](const QString& path) -> QString {
        return QCoro::waitFor([&]() -> QCoro::Task<QString> {
            try {
                co_await store.importFile(path);
            } catch (const TranscriberError& e) {
                co_return e.errorDescription();
            }
            co_return QStringLiteral("(no error)");
        }());
    };
    EXPECT_THAT(importError(junk).toStdString(), HasSubstr("not a model file"));
    EXPECT_THAT(importError(source.filePath(QStringLiteral("missing.bin"))).toStdString(),
                HasSubstr("isn’t a file"));
    EXPECT_TRUE(QDir(store.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A float-weight model goes where its 8-bit copy is made from, and loads offline.
    const QString good = source.filePath(QStringLiteral("parakeet.bin"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(modelBytes());
    }
    EXPECT_EQ(importError(good), QStringLiteral("(no error)"));
    EXPECT_EQ(readAll(store.folder() + "/model-f16.bin"), modelBytes());
    const auto model = QCoro::waitFor(store.get());
    NetworkPolicy::setAirgap(false);
    ASSERT_TRUE(model);
    EXPECT_EQ(server.requestCount(), 0);

    // The real model's dimensions are required unless the manifest says otherwise.
    SpeechModels strict(&network, SpeechModelManifest::parakeetV3(), store.folder() + "/strict");
    const QString refused = QCoro::waitFor([&]() -> QCoro::Task<QString> {
        try {
            co_await strict.importFile(good);
        } catch (const TranscriberError& e) {
            co_return e.errorDescription();
        }
        co_return QStringLiteral("(no error)");
    }());
    EXPECT_THAT(refused.toStdString(), HasSubstr("not Parakeet TDT 0.6B v3"));
    EXPECT_THAT(refused.toStdString(), HasSubstr("parakeet.bin"));
}

// A part file that cannot be written (here: a folder in its place) gives a clear error. The reply is
// aborted from inside its own signal; it must outlive that (freed memory is scribbled over here, so a
// reply deleted too early is caught).
TEST(SpeechModels, AnUnwritablePartFileGivesAnErrorAndNoCrash) {
    mallopt(M_PERTURB, 0xa5);
    HttpTestServer server;
    server.serveBytes("/model.bin", modelBytes(), hubHeaders(modelBytes()));
    QNetworkAccessManager network;
    SpeechModels store(&network, manifestFor(server, {}, -1));
    ASSERT_TRUE(QDir().mkpath(store.folder() + "/model.bin.part/inside"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_THAT(errorOf(store.get()).toStdString(), HasSubstr("Couldn’t save the speech model"));
        QCoreApplication::processEvents(); // the released replies go now
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    mallopt(M_PERTURB, 0);
    EXPECT_FALSE(QFile::exists(store.folder() + "/model.bin"));
}
