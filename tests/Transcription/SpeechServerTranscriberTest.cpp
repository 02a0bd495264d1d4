// The user's own speech server: which addresses are used and how, the request as it arrives at a
// loopback server, the answer forms, and which failures count as "can't be reached".
#include "Transcription/SpeechServerTranscriber.h"

#include "AI/CancellationToken.h"
#include "AI/HttpTransport.h"
#include "AI/NetworkAddress.h"
#include "Models/NetworkPolicy.h"
#include "Transcription/CloudTranscriber.h"
#include "support/HttpTestServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::HttpRequest;
using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;

namespace {

void settle() {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(SpeechServerAddress, WhereTheRequestGoesAndWhichAddressesAreRefused) {
    struct Case {
        const char* typed;
        const char* endpoint; // nullptr: refused
    };
    const Case cases[] = {
        {"http://192.168.1.20:8000", "http://192.168.1.20:8000/v1/audio/transcriptions"},
        {"  http://192.168.1.20:8000/ ", "http://192.168.1.20:8000/v1/audio/transcriptions"},
        {"http://192.168.1.20:8000/v1", "http://192.168.1.20:8000/v1/audio/transcriptions"},
        {"http://192.168.1.20:8000/v1/", "http://192.168.1.20:8000/v1/audio/transcriptions"},
        {"http://192.168.1.20:8000/v1/audio/transcriptions",
         "http://192.168.1.20:8000/v1/audio/transcriptions"},
        {"https://gpu.example.com/speech", "https://gpu.example.com/speech/v1/audio/transcriptions"},
        {"https://gpu.example.com/speech/v1#x", "https://gpu.example.com/speech/v1/audio/transcriptions"},
        {"HTTP://LOCALHOST:9000", "http://localhost:9000/v1/audio/transcriptions"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/v1/audio/transcriptions"},
        {"http://[::1]:9000", "http://[::1]:9000/v1/audio/transcriptions"},
        {"http://10.0.0.5", "http://10.0.0.5/v1/audio/transcriptions"},
        {"http://172.16.0.1", "http://172.16.0.1/v1/audio/transcriptions"},
        {"http://172.31.255.1", "http://172.31.255.1/v1/audio/transcriptions"},
        {"http://169.254.10.1", "http://169.254.10.1/v1/audio/transcriptions"},
        {"http://[fd12:3456::1]:8000", "http://[fd12:3456::1]:8000/v1/audio/transcriptions"},
        {"http://[fe80::1]:8000", "http://[fe80::1]:8000/v1/audio/transcriptions"},
        // Plain http to the internet, or to a name (never looked up), is refused.
        {"http://8.8.8.8:8000", nullptr},
        {"http://172.32.0.1", nullptr},
        {"http://192.169.1.1", nullptr},
        {"http://[2001:db8::1]", nullptr},
        {"http://gpu-box.lan:8000", nullptr},
        {"http://192.168.1.20.nip.io", nullptr},
        {"", nullptr},
        {"192.168.1.20:8000", nullptr},
        {"ftp://192.168.1.20", nullptr},
        {"http://user:secret@192.168.1.20:8000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto endpoint = SpeechServerTranscriber::endpointFor(QString::fromUtf8(c.typed));
        if (c.endpoint) {
            ASSERT_TRUE(endpoint.url.has_value()) << endpoint.problem.toStdString();
            EXPECT_EQ(endpoint.url->toString(), QString::fromUtf8(c.endpoint));
            EXPECT_TRUE(endpoint.problem.isEmpty());
        } else {
            EXPECT_FALSE(endpoint.url.has_value());
            EXPECT_FALSE(endpoint.problem.isEmpty());
        }
    }
    EXPECT_EQ(
        SpeechServerTranscriber::endpointFor(QStringLiteral("http://gpu-box.lan:8000")).problem,
        QStringLiteral("Use https:// for the speech server at “gpu-box.lan”. Plain http is only used for "
                       "this computer or a local-network address typed as numbers (such as "
                       "192.168.1.20), where nothing crosses the internet unencrypted."));
    EXPECT_FALSE(SpeechServerTranscriber::endpointFor(QStringLiteral("http://u:p@10.0.0.1"))
                     .problem.contains(QStringLiteral("p@")));
}

TEST(SpeechServerAddress, LoopbackAndPrivateRanges) {
    struct Case {
        const char* url;
        bool loopback;
        bool privateRange;
    };
    const Case cases[] = {
        {"http://localhost/", true, false},
        {"http://127.0.0.2/", true, false},
        {"http://[::1]/", true, false},
        {"http://[::ffff:192.168.0.9]/", false, true},
        {"http://10.255.255.255/", false, true},
        {"http://9.255.255.255/", false, false},
        {"http://11.0.0.0/", false, false},
        {"http://172.15.0.1/", false, false},
        {"http://192.168.0.1/", false, true},
        {"http://[fc00::1]/", false, true},
        {"http://[fe80::abcd]/", false, true},
        {"http://[fec0::1]/", false, false},
        {"http://localhost.example/", false, false},
        {"http://printer.local/", false, false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(NetworkAddress::isLoopback(url), c.loopback) << c.url;
        EXPECT_EQ(NetworkAddress::isPrivate(url), c.privateRange) << c.url;
        EXPECT_EQ(NetworkAddress::allowsPlainHttp(url), c.loopback || c.privateRange) << c.url;
    }
    EXPECT_TRUE(NetworkAddress::allowsPlainHttp(QUrl(QStringLiteral("https://8.8.8.8/"))));
    EXPECT_FALSE(NetworkAddress::allowsPlainHttp(QUrl(QStringLiteral("ftp://127.0.0.1/"))));
}

TEST(SpeechServerAnswer, EveryFormTheApiGives) {
    struct Case {
        QByteArray body;
        QByteArray contentType;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {R"({"text": " Hello there. "})", "application/json", QStringLiteral("Hello there.")},
        {R"({"text": "Hi", "language": "en"})", "application/json; charset=utf-8", QStringLiteral("Hi")},
        {"  Plain text answer.\n", "text/plain; charset=utf-8", QStringLiteral("Plain text answer.")},
        {"No type given", "", QStringLiteral("No type given")},
        {R"({"task":"transcribe","duration":1.0,"text":"Verbose.","segments":[{"id":0,"text":" Verbose."}]})",
         "application/json", QStringLiteral("Verbose.")},
        {R"({"segments":[{"text":" One,"},{"text":" two."}]})", "application/json",
         QStringLiteral("One, two.")},
        {R"({"text": "Mislabelled"})", "text/plain", QStringLiteral("Mislabelled")},
        {R"({"text": ""})", "application/json", QString()},
        {"", "text/plain", QString()},
        // No transcript in these.
        {R"({"error": {"message": "model not found"}})", "application/json", std::nullopt},
        {R"(["text"])", "application/json", std::nullopt},
        {"not json", "application/json", std::nullopt},
        {"<!DOCTYPE html><html><body>Sign in</body></html>", "text/html", std::nullopt},
        {"<html><body>Proxy</body></html>", "text/plain", std::nullopt},
        {"\x89PNG", "image/png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(SpeechServerTranscriber::decodeAnswer(c.body, c.contentType), c.text);
    }
}

class SpeechServer : public ::testing::Test {
protected:
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    LLMResult<QString> transcribe(const SpeechServerTranscriber& transcriber,
                                  std::vector<float> samples = std::vector<float>(1600, 0.25f),
                                  std::optional<QString> hint = std::nullopt) {
        return QCoro::waitFor(transcriber.transcribe(std::move(samples), std::move(hint)));
    }

    QUrl endpoint(const QString& base) {
        const auto checked = SpeechServerTranscriber::endpointFor(base);
        EXPECT_TRUE(checked.url.has_value()) << checked.problem.toStdString();
        return checked.url.value_or(QUrl());
    }

    QNetworkAccessManager nam;
    HttpTestServer server;
};

TEST_F(SpeechServer, SendsTheCloudRequestWithTheUsersModelAndKey) {
    server.route("/v1/audio/transcriptions", HttpResponse::json(200, R"({"text": "Tere."})"));
    const std::vector<float> clip{0.5f, -0.5f, 0.25f};
    const SpeechServerTranscriber keyed(endpoint(server.url("/v1/").toString()),
                                        QStringLiteral(" large-v3\r\nX: y "), QStringLiteral("team-key"),
                                        &nam);
    const auto text = transcribe(keyed, clip, QStringLiteral("et"));
    ASSERT_TRUE(text.ok()) << text.error().errorDescription().toStdString();
    EXPECT_EQ(text.value(), QStringLiteral("Tere."));

    const HttpRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer team-key");
    const QByteArray contentType = request.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-"));
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    // The model name's line break cannot start a header of its own inside the form.
    const QByteArray wav = CloudTranscriber::wavData(clip, 16000);
    EXPECT_EQ(request.body, "--" + boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
                                "large-v3 X: y\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n"
                                "json\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"language\"\r\n\r\n"
                                "et\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n" +
                                wav + "\r\n--" + boundary + "--\r\n");

    // Without a key no Authorization header goes out; without a model name no "model" part.
    const SpeechServerTranscriber open(endpoint(server.url("/").toString()), QString(), QString(), &nam);
    ASSERT_TRUE(transcribe(open).ok());
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
    EXPECT_FALSE(server.lastRequest().body.contains("name=\"model\""));
    EXPECT_TRUE(server.lastRequest().body.contains("name=\"response_format\""));
    EXPECT_FALSE(server.lastRequest().body.contains("name=\"language\""));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(SpeechServer, AnswerFormsOverHttp) {
    const SpeechServerTranscriber transcriber(endpoint(server.url("/").toString()), QStringLiteral("m"),
                                              QString(), &nam);
    server.enqueue(HttpResponse::json(200, R"({"text": " json form "})"));
    server.enqueue(HttpResponse::text(200, "text form\n"));
    server.enqueue(HttpResponse::json(
        200,
        R"({"task":"transcribe","language":"english","duration":1.0,"text":" verbose form","segments":[]})"));
    for (const char* expected : {"json form", "text form", "verbose form"}) {
        const auto result = transcribe(transcriber);
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result.value(), QString::fromUtf8(expected));
    }
    server.enqueue(HttpResponse::text(200, "<!DOCTYPE html><title>Login</title>")
                       .withHeader("Content-Type", "text/html"));
    EXPECT_EQ(transcribe(transcriber).error().errorDescription(),
              QStringLiteral("Provider returned HTTP 200: <!DOCTYPE html><title>Login</title>"));
}

TEST_F(SpeechServer, FailuresAndWhichOfThemFallBack) {
    // A port nothing listens on: the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case {
        const char* name;
        HttpResponse response;
        bool unreachable;
        QString description; // empty: not checked
    };
    const Case cases[] = {
        {"401", HttpResponse::json(401, R"({"error":"bad key team-key"})"), false,
         QStringLiteral(R"(Provider returned HTTP 401: {"error":"bad key ••••"})")},
        {"404", HttpResponse::text(404, "no such route"), false, {}},
        {"400", HttpResponse::json(400, R"({"error":"model required"})"), false, {}},
        {"500", HttpResponse::text(500, "boom"), true, QStringLiteral("Provider returned HTTP 500: boom")},
        {"503", HttpResponse::text(503, "loading model"), true, {}},
        {"429", HttpResponse::text(429, "busy"), true, {}},
        {"no text", HttpResponse::json(200, R"({"result": "x"})"), false, {}},
    };
    const SpeechServerTranscriber transcriber(endpoint(server.url("/").toString()), QString(),
                                              QStringLiteral("team-key"), &nam);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        const auto result = transcribe(transcriber);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(SpeechServerTranscriber::isUnreachable(result.error()), c.unreachable)
            << result.error().errorDescription().toStdString();
        if (!c.description.isEmpty())
            EXPECT_EQ(result.error().errorDescription(), c.description);
    }

    // A connection dropped without an answer (every attempt: Qt sends again once on a reused
    // connection).
    server.setHandler([](const HttpRequest&) { return HttpResponse::drop(); });
    const auto dropped = transcribe(transcriber);
    ASSERT_FALSE(dropped.ok());
    EXPECT_TRUE(SpeechServerTranscriber::isUnreachable(dropped.error()))
        << dropped.error().errorDescription().toStdString();

    const SpeechServerTranscriber refused(endpoint(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)),
                                          QString(), QString(), &nam);
    const auto refusal = transcribe(refused);
    ASSERT_FALSE(refusal.ok());
    EXPECT_EQ(refusal.error().networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_TRUE(SpeechServerTranscriber::isUnreachable(refusal.error()));

    server.setHandler([](const HttpRequest&) { return HttpResponse::hang(); });
    HttpOptions quick = SpeechServerTranscriber::defaultOptions();
    EXPECT_EQ(quick.timeout, std::chrono::seconds(60));
    quick.timeout = std::chrono::milliseconds(200);
    const SpeechServerTranscriber slow(endpoint(server.url("/").toString()), QString(), QString(), &nam,
                                       quick);
    const auto late = transcribe(slow);
    EXPECT_EQ(late.error().errorDescription(), QStringLiteral("Network error: The request timed out."));
    EXPECT_TRUE(SpeechServerTranscriber::isUnreachable(late.error()));

    const auto token = CancellationToken::create();
    QObject::connect(&server, &HttpTestServer::requestReceived, token.get(), [&token] { token->cancel(); });
    HttpOptions cancellable = SpeechServerTranscriber::defaultOptions();
    cancellable.cancel = token;
    const SpeechServerTranscriber cancelled(endpoint(server.url("/").toString()), QString(), QString(), &nam,
                                            cancellable);
    const auto abandoned = transcribe(cancelled);
    EXPECT_TRUE(abandoned.error().isCancellation());
    EXPECT_FALSE(SpeechServerTranscriber::isUnreachable(abandoned.error()));
}

TEST_F(SpeechServer, AirgapAndPlainHttpRulesSendNothing) {
    server.route("/v1/audio/transcriptions", HttpResponse::json(200, R"({"text": "local"})"));
    NetworkPolicy::setAirgap(true);
    // The airgap lets this computer through, by its usual names only.
    const SpeechServerTranscriber local(endpoint(server.url("/").toString()), QString(), QString(), &nam);
    ASSERT_TRUE(transcribe(local).ok());
    EXPECT_EQ(server.requestCount(), 1);

    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening());
    for (const QUrl& url :
         {endpoint(other.url("/").toString()), endpoint(QStringLiteral("http://192.168.1.20:8000"))}) {
        const SpeechServerTranscriber elsewhere(url, QString(), QString(), &nam);
        EXPECT_EQ(transcribe(elsewhere).error(), LLMError::airgapBlocked()) << url.toString().toStdString();
    }
    NetworkPolicy::setAirgap(false);

    // A public address over plain http is refused before any connection, even when handed over
    // unchecked.
    const SpeechServerTranscriber insecure(
        QUrl(QStringLiteral("http://127.0.0.2.nip.io:%1/v1/audio/transcriptions").arg(other.port())),
        QString(), QStringLiteral("k"), &nam);
    const auto refused = transcribe(insecure);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().errorDescription(),
              QStringLiteral("Network error: ") + HttpTransport::plainHttpRefusal());
    EXPECT_FALSE(SpeechServerTranscriber::isUnreachable(refused.error()));

    // A redirect from the local server to plain http elsewhere is not followed.
    server.route("/v1/audio/transcriptions", HttpResponse::text(307, "").withHeader(
                                                 "Location", "http://8.8.8.8:9/v1/audio/transcriptions"));
    const auto redirected = transcribe(local);
    ASSERT_FALSE(redirected.ok());
    EXPECT_EQ(
        redirected.error().errorDescription(),
        QStringLiteral("Network error: The server redirected to a plain-http address outside your local "
                       "network."));
    settle();
    EXPECT_EQ(other.connectionCount(), 0);
}
