// The chat clients against a real HTTP server on the loopback interface: request bytes, answer
// decoding, every error path, time-outs, the airgap rule and cancellation.
#include "AI/AnthropicClient.h"
#include "AI/CancellationToken.h"
#include "AI/HttpTransport.h"
#include "AI/OpenAIClient.h"
#include "AI/ProviderEndpoints.h"
#include "Models/NetworkPolicy.h"
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace kelvo;
using kelvo::test::HttpRequest;
using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;

namespace {

QJsonObject jsonOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

QByteArray anthropicAnswer(const QJsonArray& blocks) {
    return QJsonDocument(QJsonObject{{"id", "msg_1"}, {"content", blocks}}).toJson();
}

QByteArray openAIAnswer(const QJsonValue& content) {
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                     {"message", QJsonObject{{"content", content}}}}}}})
        .toJson();
}

// Lets queued socket events run, so a connection that was (wrongly) attempted would be seen.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

class LLMClients : public ::testing::Test {
protected:
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    LLMResult<QString> ask(LLMClient& client, const QString& transcript = QStringLiteral("hello"),
                           const QString& instruction = QStringLiteral("be brief"),
                           const QString& model = QStringLiteral("m-1")) {
        return QCoro::waitFor(client.cleanup(transcript, instruction, model));
    }

    QNetworkAccessManager nam;
    HttpTestServer server;
};

} // namespace

TEST_F(LLMClients, AnthropicSendsTheMessagesRequestAndJoinsTextBlocks) {
    server.enqueue(HttpResponse::json(
        200, anthropicAnswer({QJsonObject{{"type", "text"}, {"text", "Hello "}},
                              QJsonObject{{"type", "tool_use"}, {"id", "x"}}, QJsonObject{{"type", "text"}},
                              QJsonObject{{"type", "text"}, {"text", "world"}}})));
    AnthropicClient client(QStringLiteral("sk-ant-1"), 2048, &nam, {}, server.url("/v1/messages"));
    const auto result =
        ask(client, QStringLiteral("um hi there"), QStringLiteral("SYSTEM"), QStringLiteral("claude-x"));
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result.value(), QStringLiteral("Hello world"));

    const HttpRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "sk-ant-1");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(
        jsonOf(request.body),
        (QJsonObject{{"model", "claude-x"},
                     {"max_tokens", 2048},
                     {"system", "SYSTEM"},
                     {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "um hi there"}}}}}));
}

TEST_F(LLMClients, AnthropicLeavesOutAnEmptySystemAndRejectsBlankAnswers) {
    server.enqueue(
        HttpResponse::json(200, anthropicAnswer({QJsonObject{{"type", "text"}, {"text", " \n\t"}}})));
    AnthropicClient client(QStringLiteral("k"), 2048, &nam, {}, server.url("/v1/messages"));
    const auto result = ask(client, QStringLiteral("x"), QString());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), LLMError::emptyCompletion());
    EXPECT_FALSE(jsonOf(server.lastRequest().body).contains("system"));
}

TEST_F(LLMClients, AnthropicWithoutKeyFailsBeforeAnyRequest) {
    AnthropicClient client(QString(), 2048, &nam, {}, server.url("/v1/messages"));
    const auto result = ask(client);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorDescription(),
              QStringLiteral("No API key set for this provider. Add one under API Keys."));
    settle();
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(LLMClients, AnthropicClientTargetsTheRealHostByDefault) {
    AnthropicClient client(QStringLiteral("k"), 2048, &nam);
    EXPECT_EQ(client.endpoint(), QUrl(QStringLiteral("https://api.anthropic.com/v1/messages")));
    EXPECT_EQ(ProviderEndpoints::openAIChatCompletions(),
              QUrl(QStringLiteral("https://api.openai.com/v1/chat/completions")));
}

TEST_F(LLMClients, OpenAISendsMessagesAndBearerOnlyWhenKeyed) {
    struct Case {
        QString key;
        QString instruction;
        QByteArray authorization; // null: no header
        QJsonArray messages;
    };
    const Case cases[] = {
        {QStringLiteral("sk-1"), QStringLiteral("SYS"), "Bearer sk-1",
         QJsonArray{QJsonObject{{"role", "system"}, {"content", "SYS"}},
                    QJsonObject{{"role", "user"}, {"content", "hello"}}}},
        {QString(), QString(), QByteArray(), QJsonArray{QJsonObject{{"role", "user"}, {"content", "hello"}}}},
    };
    for (const Case& c : cases) {
        server.enqueue(HttpResponse::json(200, openAIAnswer(QStringLiteral("  Done.\n"))));
        OpenAIClient client(c.key, server.url("/v1/chat/completions"), &nam);
        const auto result = ask(client, QStringLiteral("hello"), c.instruction, QString());
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result.value(), QStringLiteral("Done."));
        const HttpRequest request = server.lastRequest();
        EXPECT_EQ(request.path, "/v1/chat/completions");
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        EXPECT_EQ(request.hasHeader("Authorization"), !c.authorization.isNull());
        EXPECT_EQ(jsonOf(request.body), (QJsonObject{{"model", ""}, {"messages", c.messages}}));
    }
}

TEST_F(LLMClients, AnswersThatDoNotDecodeOrAreEmpty) {
    struct Case {
        QByteArray body;
        QString description;
    };
    const Case cases[] = {
        {R"({"choices": []})", QStringLiteral("Provider returned an empty completion.")},
        {openAIAnswer(QJsonValue::Null), QStringLiteral("Provider returned an empty completion.")},
        {R"({"choices": [{"message": {}}]})", QStringLiteral("Provider returned an empty completion.")},
        {"<html>Bad gateway page</html>",
         QStringLiteral("Provider returned HTTP 200: <html>Bad gateway page</html>")},
        {R"({"choices": [{"text": "legacy"}]})",
         QStringLiteral(R"(Provider returned HTTP 200: {"choices": [{"text": "legacy"}]})")},
        {R"({"choices": [{"message": {"content": 7}}]})",
         QStringLiteral(R"(Provider returned HTTP 200: {"choices": [{"message": {"content": 7}}]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.enqueue(HttpResponse::json(200, c.body));
        OpenAIClient client(QStringLiteral("k"), server.url("/v1/chat/completions"), &nam);
        const auto result = ask(client);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), c.description);
    }
    // Anthropic: a body without "content" does not decode either.
    server.enqueue(HttpResponse::json(200, R"({"type": "message"})"));
    AnthropicClient anthropic(QStringLiteral("k"), 2048, &nam, {}, server.url("/v1/messages"));
    EXPECT_EQ(ask(anthropic).error(), LLMError::badResponse(200, QStringLiteral(R"({"type": "message"})")));
}

TEST_F(LLMClients, StatusErrorsCarryStatusAndBody) {
    const QByteArray longBody = QByteArray(300, 'a') + QByteArray(700, 'b');
    struct Case {
        HttpResponse response;
        int status;
        QString description;
    };
    const Case cases[] = {
        {HttpResponse::text(401, longBody), 401,
         QStringLiteral("Provider returned HTTP 401: ") + QString(300, 'a')},
        {HttpResponse::json(429, R"({"error":"slow down"})"), 429,
         QStringLiteral(R"(Provider returned HTTP 429: {"error":"slow down"})")},
        {HttpResponse::text(500, "bad \xff byte"), 500,
         QStringLiteral("Provider returned HTTP 500: bad \uFFFD byte")},
        {HttpResponse::text(404, ""), 404, QStringLiteral("Provider returned HTTP 404: ")},
        // A server that echoes the credential does not get it onto the screen.
        {HttpResponse::text(403, "key sk-secret-9 is revoked"), 403,
         QStringLiteral("Provider returned HTTP 403: key •••• is revoked")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.enqueue(c.response);
        OpenAIClient client(QStringLiteral("sk-secret-9"), server.url("/v1/chat/completions"), &nam);
        const auto result = ask(client);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), LLMError::Kind::badResponse);
        EXPECT_EQ(result.error().status(), c.status);
        EXPECT_EQ(result.error().errorDescription(), c.description);
    }
}

TEST_F(LLMClients, TransportFailuresReadAsNetworkErrors) {
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    OpenAIClient refused(QStringLiteral("k"),
                         QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closedPort)),
                         &nam);
    const auto r1 = ask(refused);
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error().kind(), LLMError::Kind::transport);
    EXPECT_EQ(r1.error().networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(r1.error().errorDescription(), QStringLiteral("Network error: Connection refused"));

    // The server closes the connection without answering (every time: Qt retries such a request
    // once on a fresh connection).
    server.route("/drop", HttpResponse::drop());
    OpenAIClient dropped(QStringLiteral("k"), server.url("/drop"), &nam);
    const auto r2 = ask(dropped);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().kind(), LLMError::Kind::transport);
    EXPECT_EQ(r2.error().errorDescription(), QStringLiteral("Network error: Connection closed"));

    // The answer is cut off after its head: not a success with half a body.
    HttpResponse cut = HttpResponse::json(200, openAIAnswer(QStringLiteral("complete answer")));
    cut.truncateAfter = 10;
    server.route("/cut", cut);
    OpenAIClient truncated(QStringLiteral("k"), server.url("/cut"), &nam);
    const auto r3 = ask(truncated);
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error().kind(), LLMError::Kind::transport);
}

// Answers past the chat limit end the request while they arrive, announced or not, whatever their
// status; an answer just inside the limit is read whole.
TEST_F(LLMClients, OversizedAnswersAreAbortedWhileArriving) {
    const qint64 limit = HttpOptions::chatAnswerLimit;
    const QByteArray filler(limit + 512 * 1024, 'a');
    const auto unannounced = [&](int status) {
        HttpResponse r = HttpResponse::text(status, filler);
        r.noContentLength = true;
        r.chunkSize = 64 * 1024;
        return r;
    };
    struct Case {
        const char* name;
        HttpResponse response;
    };
    const Case cases[] = {
        {"announced length", HttpResponse::text(200, filler)},
        {"no length", unannounced(200)},
        {"error status, no length", unannounced(500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/big", c.response);
        OpenAIClient client(QStringLiteral("sk-test"), server.url("/big"), &nam);
        const auto result = ask(client);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), LLMError::Kind::transport);
        EXPECT_EQ(
            result.error().errorDescription().toStdString(),
            "Network error: The server\u2019s answer was larger than 4 MB, so it was not read. Check the "
            "endpoint address.");
    }

    const QString content(static_cast<qsizetype>(limit - 1024), QLatin1Char('b'));
    HttpResponse fits = HttpResponse::json(200, openAIAnswer(content));
    fits.noContentLength = true;
    fits.chunkSize = 64 * 1024;
    ASSERT_LE(fits.body.size(), limit);
    server.route("/fits", fits);
    OpenAIClient client(QStringLiteral("sk-test"), server.url("/fits"), &nam);
    const auto result = ask(client);
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result.value().size(), content.size());
}

TEST_F(LLMClients, SilentServerTimesOut) {
    server.enqueue(HttpResponse::hang());
    HttpOptions options;
    options.timeout = std::chrono::milliseconds(200);
    AnthropicClient client(QStringLiteral("k"), 2048, &nam, options, server.url("/v1/messages"));
    const auto result = ask(client);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().networkError(), QNetworkReply::TimeoutError);
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Network error: The request timed out."));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(HttpOptions::chatTimeout, std::chrono::seconds(30));
}

TEST_F(LLMClients, AirgapLetsOnlyLoopbackNamesThrough) {
    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening());
    other.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("leaked")); });
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("local")); });
    NetworkPolicy::setAirgap(true);

    const QString port = QString::number(server.port());
    for (const QString& host :
         {QStringLiteral("127.0.0.1"), QStringLiteral("LOCALHOST"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        OpenAIClient client(QString(),
                            QUrl(QStringLiteral("http://%1:%2/v1/chat/completions").arg(host, port)), &nam);
        const auto result = ask(client);
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result.value(), QStringLiteral("local"));
    }

    // 127.0.0.2 is on the loopback interface but is not one of the allowed names.
    OpenAIClient elsewhere(QString(), other.url("/v1/chat/completions"), &nam);
    AnthropicClient provider(QStringLiteral("k"), 2048, &nam);
    OpenAIClient openAI(QStringLiteral("k"), ProviderEndpoints::openAIChatCompletions(), &nam);
    for (LLMClient* client : {static_cast<LLMClient*>(&elsewhere), static_cast<LLMClient*>(&provider),
                              static_cast<LLMClient*>(&openAI)}) {
        const auto result = ask(*client);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(),
                  QStringLiteral("Airgap mode is on — cloud AI cleanup is disabled."));
    }
    settle();
    EXPECT_EQ(other.connectionCount(), 0);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(LLMClients, ThisComputerAndTheLocalNetworkAreReachedWithoutTheProxy) {
    // A proxy set in the environment, as desktops and shells do. It must never see a request for a
    // private address (the speech server's audio and key would pass through it in the clear), while
    // public hosts keep going through it.
    HttpTestServer proxy;
    ASSERT_TRUE(proxy.isListening());
    proxy.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("via proxy")); });
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("direct")); });
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    const char* variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "no_proxy", "NO_PROXY"};
    std::map<std::string, std::optional<QByteArray>> saved;
    for (const char* name : variables) {
        saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qunsetenv(name);
    }
    qputenv("http_proxy", proxyUrl);
    qputenv("HTTP_PROXY", proxyUrl);

    const auto post = [&](const QString& url) {
        HttpOptions options;
        options.timeout = std::chrono::milliseconds(800);
        return QCoro::waitFor(
            HttpTransport::postJSON(&nam, QUrl(url), {{"Authorization", "Bearer sk-local"}}, "{}", options));
    };
    // This computer, reached directly.
    const auto local = post(server.url("/v1/chat/completions").toString());
    ASSERT_TRUE(local.ok()) << local.error().errorDescription().toStdString();
    EXPECT_TRUE(local.value().contains("direct"));
    // Private addresses: nothing listens there, so the request fails — but never at the proxy.
    for (const char* address : {"http://10.255.255.1:9/v1/audio/transcriptions", "http://192.168.255.254:9/x",
                                "http://172.31.255.254:9/x", "http://[fd00::1]:9/x"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(post(QString::fromLatin1(address)).ok());
    }
    settle();
    EXPECT_EQ(proxy.requestCount(), 0);
    // A public host still goes through the proxy.
    const auto remote = post(QStringLiteral("http://api.example.com/v1/chat/completions"));
    ASSERT_TRUE(remote.ok()) << remote.error().errorDescription().toStdString();
    ASSERT_EQ(proxy.requestCount(), 1);
    EXPECT_TRUE(proxy.lastRequest().target.startsWith("http://api.example.com/"));

    for (const char* name : variables)
        saved[name] ? qputenv(name, *saved[name]) : qunsetenv(name);
}

TEST_F(LLMClients, RedirectsCannotLeaveTheAirgap) {
    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening());
    other.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("leaked")); });
    server.setHandler([&other](const HttpRequest&) {
        HttpResponse r;
        r.status = 307;
        r.headers.emplaceBack("Location", other.url("/v1/chat/completions").toEncoded());
        return r;
    });

    NetworkPolicy::setAirgap(true);
    OpenAIClient client(QString(), server.url("/v1/chat/completions"), &nam);
    const auto blocked = ask(client);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), LLMError::airgapBlocked());
    settle();
    EXPECT_EQ(other.connectionCount(), 0);

    // Without the airgap the same redirect is followed.
    NetworkPolicy::setAirgap(false);
    const auto followed = ask(client);
    ASSERT_TRUE(followed.ok()) << followed.error().errorDescription().toStdString();
    EXPECT_EQ(followed.value(), QStringLiteral("leaked"));
    // Each hop carried the request exactly once.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(other.requestCount(), 1);
}

TEST_F(LLMClients, RedirectsKeepTheBodyAndLeaveCredentialsWithTheirOrigin) {
    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening());
    other.setHandler([](const HttpRequest&) { return HttpResponse::json(200, openAIAnswer("moved")); });
    const auto redirectTo = [](const QUrl& target, int status) {
        HttpResponse r;
        r.status = status;
        r.headers.emplaceBack("Location", target.toEncoded());
        return r;
    };

    // Same origin, 308: method, body and key all go on.
    server.enqueue(redirectTo(server.url("/v2/chat/completions"), 308));
    server.enqueue(HttpResponse::json(200, openAIAnswer("same")));
    OpenAIClient client(QStringLiteral("sk-secret"), server.url("/v1/chat/completions"), &nam);
    ASSERT_EQ(ask(client).value(), QStringLiteral("same"));
    const HttpRequest second = server.lastRequest();
    EXPECT_EQ(second.path, "/v2/chat/completions");
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.header("Authorization"), "Bearer sk-secret");
    EXPECT_EQ(jsonOf(second.body).value("model").toString(), QStringLiteral("m-1"));

    // Another origin, 307: the body goes on, the key does not.
    server.enqueue(redirectTo(other.url("/v1/chat/completions"), 307));
    ASSERT_EQ(ask(client).value(), QStringLiteral("moved"));
    EXPECT_EQ(other.lastRequest().method, "POST");
    EXPECT_FALSE(other.lastRequest().hasHeader("Authorization"));
    EXPECT_EQ(jsonOf(other.lastRequest().body).value("model").toString(), QStringLiteral("m-1"));

    // 303 continues as a GET without the body.
    server.enqueue(redirectTo(server.url("/answer"), 303));
    server.enqueue(HttpResponse::json(200, openAIAnswer("fetched")));
    ASSERT_EQ(ask(client).value(), QStringLiteral("fetched"));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    // A loop ends with an error instead of going on for ever.
    server.setHandler([&](const HttpRequest&) { return redirectTo(server.url("/loop"), 302); });
    const auto looped = ask(client);
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(looped.error().errorDescription(),
              QStringLiteral("Network error: The server redirected too many times."));
}

TEST_F(LLMClients, CancellingAbortsTheRequestAndDeliversNothing) {
    server.enqueue(HttpResponse::hang());
    const auto token = CancellationToken::create();
    QObject::connect(&server, &HttpTestServer::requestReceived, token.get(), [&token] { token->cancel(); });
    OpenAIClient client(QStringLiteral("k"), server.url("/v1/chat/completions"), &nam,
                        HttpOptions{.timeout = std::chrono::seconds(30), .cancel = token});
    const auto result = ask(client);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(server.requestCount(), 1);
    // The connection was dropped by the client, not left waiting for the answer.
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(server.openConnectionCount(), 0);

    // A token cancelled beforehand sends nothing at all.
    const auto already = CancellationToken::create();
    already->cancel();
    OpenAIClient late(QStringLiteral("k"), server.url("/v1/chat/completions"), &nam,
                      HttpOptions{.timeout = std::chrono::seconds(30), .cancel = already});
    EXPECT_TRUE(ask(late).error().isCancellation());
    EXPECT_EQ(server.requestCount(), 1);
}
