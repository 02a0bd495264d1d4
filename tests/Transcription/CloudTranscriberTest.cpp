// The cloud transcriber: the in-memory WAV file, the multipart upload as it arrives at a loopback
// server, the answers and errors (including the managed service's 402), the airgap and route choice.
#include "Transcription/CloudTranscriber.h"

#include "AI/CancellationToken.h"
#include "AI/ManagedCloud.h"
#include "AI/ProviderEndpoints.h"
#include "Models/NetworkPolicy.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"
#include "support/HttpTestServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::HttpRequest;
using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;

namespace {

// WAV numbers are little-endian whatever the host's byte order. The offset must leave four bytes
// to read; nothing here checks it, so tests assert the size first.
quint32 u32At(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}
quint16 u16At(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}
// Samples follow the 44-byte header at two bytes each, so sample 3 starts at byte 50.
qint16 sampleAt(const QByteArray& wav, int index) {
    return qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(wav.constData() + 44 + 2 * index));
}

// Runs the event loop for 100 ms so that pending network events are delivered before a test reads
// the connection counts. A plain sleep would deliver none on this thread.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(CloudWav, OneSecondHeader) {
    const std::vector<float> second(16000, 0.25f);
    const QByteArray wav = CloudTranscriber::wavData(second, 16000);
    // 16000 samples of 2 bytes are 32000 bytes, plus the 44-byte header.
    ASSERT_EQ(wav.size(), 32044);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 32044 - 8 = 32036.
    EXPECT_EQ(u32At(wav, 4), 32036u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    // The format chunk is 16 bytes long; the two fields after it say PCM and one channel.
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1);
    EXPECT_EQ(u16At(wav, 22), 1);
    EXPECT_EQ(u32At(wav, 24), 16000u);
    // Bytes per second: 16000 samples times 2 bytes. The next field, 2, is the size of one sample
    // frame.
    EXPECT_EQ(u32At(wav, 28), 32000u);
    EXPECT_EQ(u16At(wav, 32), 2);
    EXPECT_EQ(u16At(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32At(wav, 40), 32000u);
    // An empty clip still gives a complete header.
    EXPECT_EQ(CloudTranscriber::wavData({}, 16000).size(), 44);
}

TEST(CloudWav, SamplesAreClampedScaledAndTruncated) {
    const std::vector<float> samples{
        1.5f, -2.0f, 0.9999f, 1.0f,      -1.0f,
        0.5f, -0.5f, 0.0f,    -0.00001f, std::numeric_limits<float>::quiet_NaN()};
    // Samples are clamped to -1..1, multiplied by 32767 and cut towards zero: 0.9999 gives
    // 32763.7, so 32763, and -0.5 gives -16383.5, so -16383. The scale is symmetric, so -32768
    // does not occur, and NaN becomes silence.
    const qint16 expected[] = {32767, -32767, 32763, 32767, -32767, 16383, -16383, 0, 0, 0};
    const QByteArray wav = CloudTranscriber::wavData(samples, 16000);
    for (int i = 0; i < static_cast<int>(samples.size()); ++i)
        EXPECT_EQ(sampleAt(wav, i), expected[i]) << "sample " << i;
}

TEST(CloudMultipart, ExactBodyWithAndWithoutLanguage) {
    // The line break and dashes inside the audio show that the bytes go into the body unchanged.
    const QByteArray wav = "WAVBYTES\r\n--";
    const QByteArray expectedHead = "--B\r\n"
                                    "Content-Disposition: form-data; name=\"model\"\r\n"
                                    "\r\n"
                                    "gpt-4o-transcribe\r\n"
                                    "--B\r\n"
                                    "Content-Disposition: form-data; name=\"response_format\"\r\n"
                                    "\r\n"
                                    "json\r\n";
    // The optional language part belongs between the plain fields and the file.
    const QByteArray language = "--B\r\n"
                                "Content-Disposition: form-data; name=\"language\"\r\n"
                                "\r\n"
                                "et\r\n";
    // The line break after the audio belongs to the delimiter, not to the file. The last delimiter
    // ends in two more dashes, which closes the body.
    const QByteArray expectedTail =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n"
        "\r\n"
        "WAVBYTES\r\n--\r\n"
        "--B--\r\n";
    EXPECT_EQ(CloudTranscriber::multipartBody("B", wav, std::nullopt), expectedHead + expectedTail);
    // An empty hint is treated like a missing one, so no empty language part is sent.
    EXPECT_EQ(CloudTranscriber::multipartBody("B", wav, QString()), expectedHead + expectedTail);
    EXPECT_EQ(CloudTranscriber::multipartBody("B", wav, QStringLiteral("et")),
              expectedHead + language + expectedTail);

    // The expected shape is "Boundary-" followed by a UUID in upper-case hex digits.
    const QRegularExpression shape(
        QStringLiteral("^Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(shape.match(QString::fromLatin1(CloudTranscriber::makeBoundary())).hasMatch());
}

// Gives each test its own network manager and loopback server. Tests set a handler or queue
// answers first, then call transcribe(), and afterwards inspect what the server received.
class CloudTranscription : public ::testing::Test {
protected:
    // The airgap switch is static and outlives the fixture. This runs even when an assertion ends
    // a test early; otherwise later tests in the same process would be refused.
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    // Blocks until the task is done while an event loop runs, so the request and the server's
    // answer can proceed meanwhile. The default clip is not empty because an empty one is answered
    // without a request.
    LLMResult<QString> transcribe(const CloudTranscriber& transcriber,
                                  std::vector<float> samples = {0.5f, -0.5f},
                                  std::optional<QString> hint = std::nullopt) {
        return QCoro::waitFor(transcriber.transcribe(std::move(samples), std::move(hint)));
    }

    // Transcribers get a plain pointer to this manager, so it has to outlive them; those in the
    // tests are locals of the test body.
    QNetworkAccessManager nam;
    HttpTestServer server;
};

TEST_F(CloudTranscription, UploadsTheClipAsMultipartWav) {
    // The spaces and the line break around the text are there to be trimmed.
    server.setHandler(
        [](const HttpRequest&) { return HttpResponse::json(200, R"({"text": "  Tere, maailm. \n"})"); });
    const CloudTranscriber transcriber(QStringLiteral("sk-oai"), server.url("/v1/audio/transcriptions"),
                                       &nam);
    const std::vector<float> clip{0.5f, -0.5f, 1.0f};
    const auto text = transcribe(transcriber, clip, QStringLiteral("et"));
    ASSERT_TRUE(text.ok()) << text.error().errorDescription().toStdString();
    EXPECT_EQ(text.value(), QStringLiteral("Tere, maailm."));

    // A copy, because a second upload follows and changes what lastRequest() returns.
    const HttpRequest first = server.lastRequest();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/v1/audio/transcriptions");
    EXPECT_EQ(first.header("Authorization"), "Bearer sk-oai");
    const QByteArray contentType = first.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-"));
    // The boundary is new for each upload, so it is read from the header and used to rebuild the
    // expected body.
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    EXPECT_EQ(first.body, CloudTranscriber::multipartBody(boundary, CloudTranscriber::wavData(clip, 16000),
                                                          QStringLiteral("et")));

    // A second upload, now without a hint: the boundary must differ, and the language part must be
    // gone.
    ASSERT_TRUE(transcribe(transcriber).ok());
    const QByteArray second = server.lastRequest().header("Content-Type");
    EXPECT_NE(second, contentType);
    EXPECT_TRUE(server.lastRequest().body.startsWith("--" + second.mid(second.indexOf('=') + 1) + "\r\n"));
    EXPECT_FALSE(server.lastRequest().body.contains("name=\"language\""));
}

TEST_F(CloudTranscription, AnswersAndErrors) {
    struct Case {
        HttpResponse response;
        // No value means that an error is expected; description is compared only then.
        std::optional<QString> text;
        QString description;
    };
    // An empty "text" is a valid answer, while a 200 without that field is an error. The 401 row
    // echoes the key "sk-oai", which must be masked in the message. The last body is 5 MB against
    // a limit of 4 MB.
    const Case cases[] = {
        {HttpResponse::json(200, R"({"text": "", "usage": {}})"), QString(), {}},
        {HttpResponse::json(200, R"({"transcript": "x"})"), std::nullopt,
         QStringLiteral(R"(Provider returned HTTP 200: {"transcript": "x"})")},
        {HttpResponse::json(402, R"({"error": "monthly allowance used"})"), std::nullopt,
         QStringLiteral(R"(Provider returned HTTP 402: {"error": "monthly allowance used"})")},
        {HttpResponse::json(401, R"({"error": "bad key sk-oai"})"), std::nullopt,
         QStringLiteral(R"(Provider returned HTTP 401: {"error": "bad key ••••"})")},
        // An answer past the transcription limit is not read to its end.
        {HttpResponse::json(200, "{\"text\": \"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}"), std::nullopt,
         QStringLiteral(
             "Network error: The server\u2019s answer was larger than 4 MB, so it was not read. Check "
             "the endpoint address.")},
    };
    const CloudTranscriber transcriber(QStringLiteral("sk-oai"), server.url("/v1/audio/transcriptions"),
                                       &nam);
    for (const Case& c : cases) {
        // Cut to 200 bytes because one of the bodies is megabytes long.
        SCOPED_TRACE(c.response.body.left(200).toStdString());
        server.enqueue(c.response);
        const auto result = transcribe(transcriber);
        // Must stop here on a mismatch, since the branches below read either the value or the
        // error.
        ASSERT_EQ(result.ok(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(result.value(), *c.text);
        } else {
            EXPECT_EQ(result.error().errorDescription(), c.description);
            // Only status 402 counts as a used-up allowance; the other failures must not.
            EXPECT_EQ(result.error().isAllowanceExhausted(), c.response.status == 402);
        }
    }
}

TEST_F(CloudTranscription, RefusalsSendNothing) {
    const CloudTranscriber keyless(QString(), server.url("/v1/audio/transcriptions"), &nam);
    EXPECT_EQ(transcribe(keyless).error(), LLMError::missingAPIKey());

    const CloudTranscriber transcriber(QStringLiteral("k"), server.url("/v1/audio/transcriptions"), &nam);
    // An empty clip is no error: it succeeds at once with empty text.
    const auto empty = transcribe(transcriber, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), QString());

    // With the airgap on nothing goes out, not even to the local machine.
    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    // If this server were not listening, its count of zero connections below would prove nothing.
    ASSERT_TRUE(other.isListening());
    NetworkPolicy::setAirgap(true);
    // Two loopback addresses and the public endpoint: the switch makes no exception for any of
    // them.
    for (const QUrl& url : {server.url("/v1/audio/transcriptions"), other.url("/v1/audio/transcriptions"),
                            ProviderEndpoints::openAITranscriptions()}) {
        const CloudTranscriber t(QStringLiteral("k"), url, &nam);
        EXPECT_EQ(transcribe(t).error().errorDescription(),
                  QStringLiteral("Airgap mode is on — cloud AI cleanup is disabled."));
    }
    // Gives a stray connection time to show up. The counts below also cover the calls made before
    // the airgap was switched on.
    settle();
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(other.connectionCount(), 0);
}

TEST_F(CloudTranscription, TimeoutAndCancellation) {
    // The server never answers, so only the timeout or the cancellation can end the calls in this
    // test.
    server.setHandler([](const HttpRequest&) { return HttpResponse::hang(); });
    HttpOptions quick = CloudTranscriber::defaultOptions();
    EXPECT_EQ(quick.timeout, std::chrono::seconds(60));
    // Shortens the 60 seconds checked above so that the test ends quickly.
    quick.timeout = std::chrono::milliseconds(200);
    const CloudTranscriber slow(QStringLiteral("k"), server.url("/v1/audio/transcriptions"), &nam, quick);
    EXPECT_EQ(transcribe(slow).error().errorDescription(),
              QStringLiteral("Network error: The request timed out."));

    const auto token = CancellationToken::create();
    // Cancels once the server has the request, so the call is stopped in flight and not before it
    // is sent.
    QObject::connect(&server, &HttpTestServer::requestReceived, token.get(), [&token] { token->cancel(); });
    HttpOptions cancellable = CloudTranscriber::defaultOptions();
    cancellable.cancel = token;
    const CloudTranscriber transcriber(QStringLiteral("k"), server.url("/v1/audio/transcriptions"), &nam,
                                       cancellable);
    EXPECT_TRUE(transcribe(transcriber).error().isCancellation());
    // The server learns of the dropped connections through the event loop. Both the timed-out and
    // the cancelled request must have closed theirs.
    settle();
    EXPECT_EQ(server.openConnectionCount(), 0);
}

TEST(CloudRoute, ManagedServiceFirstThenOpenAI) {
    const QUrl openAI = ProviderEndpoints::openAITranscriptions();
    const auto managedBase = ManagedCloud::baseURL(QStringLiteral("https://stt.example.net/api"));

    // Both an account credential and an own key are given, and the credential wins. The service's
    // path is kept: "/api" is followed by "/v1/audio/transcriptions".
    const auto managed =
        CloudTranscriber::chooseRoute(managedBase, QStringLiteral("acct"), QStringLiteral("sk"), openAI);
    ASSERT_TRUE(managed.ok());
    EXPECT_TRUE(managed.value().managed);
    EXPECT_EQ(managed.value().apiKey, QStringLiteral("acct"));
    EXPECT_EQ(managed.value().endpoint.toString(),
              QStringLiteral("https://stt.example.net/api/v1/audio/transcriptions"));

    // A missing and an empty credential both fall back to the own key and the OpenAI endpoint.
    for (const auto& credential : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto own = CloudTranscriber::chooseRoute(managedBase, credential, QStringLiteral("sk"), openAI);
        ASSERT_TRUE(own.ok());
        EXPECT_FALSE(own.value().managed);
        EXPECT_EQ(own.value().endpoint, openAI);
        EXPECT_EQ(own.value().apiKey, QStringLiteral("sk"));
    }
    EXPECT_TRUE(
        CloudTranscriber::chooseRoute(std::nullopt, QStringLiteral("acct"), QStringLiteral("sk"), openAI)
            .ok()); // not configured: the credential alone does not count
    EXPECT_FALSE(
        CloudTranscriber::chooseRoute(std::nullopt, QStringLiteral("acct"), QStringLiteral("sk"), openAI)
            .value()
            .managed);
    // With the service configured but neither credential nor key there is nothing to sign in with,
    // so the route itself is an error.
    EXPECT_EQ(CloudTranscriber::chooseRoute(managedBase, std::nullopt, QString(), openAI).error(),
              LLMError::missingAPIKey());
}

TEST_F(CloudTranscription, ManagedServiceReceivesTheSameRequest) {
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(402, R"({"error": "limit"})"); });
    const auto base = ManagedCloud::baseURL(server.url("/svc").toString());
    ASSERT_TRUE(base);
    // No own key and an empty fallback address, so only the managed route can succeed.
    const auto route = CloudTranscriber::chooseRoute(base, QStringLiteral("acct-7"), std::nullopt, QUrl());
    ASSERT_TRUE(route.ok());
    const CloudTranscriber transcriber(route.value(), &nam);
    const auto result = transcribe(transcriber);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isAllowanceExhausted());
    // The service's base path "/svc" stays in front of the usual path, and the credential travels
    // as an ordinary bearer token.
    EXPECT_EQ(server.lastRequest().path, "/svc/v1/audio/transcriptions");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer acct-7");
}

// The steps build on each other: standardRoute() reads the stored settings and keys on each call,
// so every save changes the next answer.
TEST(CloudRoute, StandardRouteReadsSettingsAndKeyStore) {
    using Key = KeychainStore::Key;
    // Holds only while neither a key nor a credential is stored, so this check has to come before
    // the saves.
    EXPECT_EQ(CloudTranscriber::standardRoute().error(), LLMError::missingAPIKey());

    ASSERT_TRUE(KeychainStore::save(QStringLiteral("sk-own"), Key::openAIAPIKey));
    ASSERT_TRUE(KeychainStore::save(QStringLiteral("acct-9"), Key::managedCloudCredential));
    // A credential without a configured service is not used.
    EXPECT_FALSE(CloudTranscriber::standardRoute().value().managed);
    EXPECT_EQ(CloudTranscriber::standardRoute().value().endpoint, ProviderEndpoints::openAITranscriptions());

    ASSERT_TRUE(UserDefaults::standard().setString(ManagedCloud::baseURLSettingKey(),
                                                   QStringLiteral("https://stt.example.net")));
    const auto managed = CloudTranscriber::standardRoute();
    ASSERT_TRUE(managed.ok());
    EXPECT_TRUE(managed.value().managed);
    EXPECT_EQ(managed.value().apiKey, QStringLiteral("acct-9"));
    EXPECT_EQ(managed.value().endpoint.toString(),
              QStringLiteral("https://stt.example.net/v1/audio/transcriptions"));

    // The service is still configured, but an empty credential no longer selects it, and the own
    // key is used again.
    ASSERT_TRUE(KeychainStore::save(QString(), Key::managedCloudCredential));
    EXPECT_EQ(CloudTranscriber::standardRoute().value().apiKey, QStringLiteral("sk-own"));
}
