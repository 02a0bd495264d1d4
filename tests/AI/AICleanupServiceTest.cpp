// The clean-up service end to end against a loopback server standing in for the providers: which
// client and model it picks, the exact system prompt and user message it sends, and what it makes
// of the answer.
#include "AI/AICleanupService.h"

#include "AI/AppTone.h"
#include "Models/Mode.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"
#include "support/HttpTestServer.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <map>

using namespace kelvo;
using kelvo::test::HttpRequest;
using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;

namespace {

// A reply in the shape of Anthropic's Messages API: the text sits in the first block of a content
// array.
QByteArray anthropicAnswer(const QString& text) {
    return QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
        .toJson();
}

// A reply in the shape of OpenAI chat completions: the text sits in choices[0].message.content.
QByteArray openAIAnswer(const QString& text) {
    return QJsonDocument(
               QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}}})
        .toJson();
}

// Starts from a built-in mode and overrides what the tests depend on. The empty model leaves the
// choice to the service, the prompt is a marker that is easy to find in the sent system prompt,
// and tone is off unless a test turns it on.
Mode modeWith(AIProvider provider) {
    Mode mode = Mode::builtins().at(1); // "Polished"
    mode.aiProvider = provider;
    mode.aiModel.clear();
    mode.cleanupPrompt = QStringLiteral("MY RULES");
    mode.autoTone = false;
    return mode;
}

// Holds the state that the routes and the service's callbacks read when they are called, not when
// they are set up. A test can therefore change reply, keys or customEndpoint at any point, and the
// next request sees the new value.
class CleanupService : public ::testing::Test {
protected:
    CleanupService() {
        keys[AIProvider::anthropic] = QStringLiteral("sk-ant");
        keys[AIProvider::openAI] = QStringLiteral("sk-oai");
        // Both provider paths answer, each in its own format.
        server.route("/v1/messages", [this](const HttpRequest&) { return nextAnthropic(); });
        server.route("/v1/chat/completions", [this](const HttpRequest&) { return nextOpenAI(); });
        server.route("/custom/chat/completions", [this](const HttpRequest&) { return nextOpenAI(); });
    }

    // The two fixed endpoints point at the loopback server, while the keys and the custom endpoint
    // are looked up through callbacks into the fixture. The service gets a pointer to nam, so it
    // must not outlive the fixture.
    AICleanupService service() {
        AICleanupService::Environment env;
        env.network = &nam;
        env.apiKey = [this](AIProvider p) -> std::optional<QString> {
            // A provider without an entry gives nullopt, while an empty stored key is passed on as
            // an empty string. ClientSelectionErrors relies on being able to set up both.
            const auto it = keys.find(p);
            return it == keys.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        env.customEndpointURL = [this] { return customEndpoint; };
        env.customKeyInTheClearFor = [this] { return keyInTheClearFor; };
        env.anthropicEndpoint = server.url("/v1/messages");
        env.openAIEndpoint = server.url("/v1/chat/completions");
        return AICleanupService(env);
    }

    // Uses a new service for each call and blocks until the coroutine has finished; waitFor runs
    // the event loop meanwhile, so network traffic goes on.
    LLMResult<QString> process(const QString& transcript, const Mode& mode, const QStringList& languages = {},
                               const std::optional<QString>& app = std::nullopt,
                               const QStringList& terms = {}) {
        const AICleanupService s = service();
        return QCoro::waitFor(s.process(transcript, mode, languages, app, terms));
    }

    HttpResponse nextAnthropic() { return HttpResponse::json(200, anthropicAnswer(reply)); }
    HttpResponse nextOpenAI() { return HttpResponse::json(200, openAIAnswer(reply)); }

    QJsonObject sentBody() const { return QJsonDocument::fromJson(server.lastRequest().body).object(); }
    // Reads the system prompt from either request format: a top-level "system" field as Anthropic
    // takes it, or else the first message with the role "system". If neither is there the result
    // is empty.
    QString sentSystem() const {
        const QJsonObject body = sentBody();
        if (body.contains("system"))
            return body["system"].toString();
        for (const QJsonValue& m : body["messages"].toArray()) {
            if (m["role"] == "system")
                return m["content"].toString();
        }
        return {};
    }
    // Both formats keep the user's text in "messages", so one lookup serves them all.
    QString sentUser() const {
        for (const QJsonValue& m : sentBody()["messages"].toArray()) {
            if (m["role"] == "user")
                return m["content"].toString();
        }
        return {};
    }

    QNetworkAccessManager nam;
    HttpTestServer server;
    std::map<AIProvider, QString> keys;
    QString customEndpoint;
    QString keyInTheClearFor;
    QString reply = QStringLiteral("Cleaned text.");
};

} // namespace

// With no provider the transcript must come back exactly as it was, outer spaces and newline
// included. A transcript of nothing but whitespace gives an empty text even with a provider
// chosen. The request count at the end covers both calls.
TEST_F(CleanupService, NoProviderOrBlankTranscriptSendsNothing) {
    keys.clear();
    const auto raw = process(QStringLiteral("  um hello \n"), modeWith(AIProvider::none));
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.value(), QStringLiteral("  um hello \n"));

    const auto blank = process(QStringLiteral(" \n\t "), modeWith(AIProvider::anthropic));
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(blank.value(), QString());
    EXPECT_EQ(server.requestCount(), 0);
}

// Fixes the order of the system prompt: base prompt, languages, known terms, tone for the target
// app, then the mode's own rules. It also shows the trimming: the term " Nadia " appears without
// its spaces, and "  um so hello  " is sent as "um so hello".
TEST_F(CleanupService, BuildsTheCleanupPromptInOrder) {
    Mode mode = modeWith(AIProvider::anthropic);
    mode.autoTone = true;
    const auto result =
        process(QStringLiteral("  um so hello  "), mode, {QStringLiteral("et"), QStringLiteral("fi")},
                QStringLiteral("com.acme.SlackClient"), {QStringLiteral(" Nadia ")});
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result.value(), QStringLiteral("Cleaned text."));

    EXPECT_EQ(server.lastRequest().path, "/v1/messages");
    EXPECT_EQ(server.lastRequest().header("x-api-key"), "sk-ant");
    EXPECT_EQ(sentBody()["model"].toString(), QStringLiteral("claude-opus-4-8"));
    EXPECT_EQ(sentBody()["max_tokens"].toInt(), 2048);
    EXPECT_EQ(sentUser(), QStringLiteral("um so hello"));
    EXPECT_EQ(sentSystem(),
              AICleanupService::baseCleanupPrompt() +
                  AICleanupService::languageDirective({QStringLiteral("et"), QStringLiteral("fi")}) +
                  AICleanupService::knownTermsDirective({QStringLiteral("Nadia")}) + AppTone::chatTone() +
                  QStringLiteral("\n\nMY RULES"));

    // Tone off (or an app without a tone): nothing between the directives and the mode's rules.
    mode.autoTone = std::nullopt;
    ASSERT_TRUE(process(QStringLiteral("x"), mode, {}, QStringLiteral("com.acme.SlackClient")).ok());
    // With no directives and no tone, the rules follow the base prompt directly, without the blank
    // line expected above.
    EXPECT_EQ(sentSystem(), AICleanupService::baseCleanupPrompt() + QStringLiteral("MY RULES"));
}

TEST_F(CleanupService, PicksClientAndModelPerProvider) {
    // The spaces and extra slashes are deliberate: "/custom/" followed by "//" and a space must
    // still lead to a request for exactly /custom/chat/completions.
    customEndpoint = QStringLiteral(" ") + server.url("/custom/").toString() + QStringLiteral("// ");
    struct Case {
        AIProvider provider;
        QString aiModel;
        QByteArray path;
        QString model;
        QByteArray authorization;
    };
    // An empty model selects the provider's default for Anthropic and OpenAI, but a custom server
    // has no default, so the model is expected to read as empty. A field missing from the body
    // would read the same way. Anthropic expects no Authorization header because its key travels
    // in x-api-key, and the custom rows expect none because no custom key is stored yet.
    const Case cases[] = {
        {AIProvider::anthropic, QString(), "/v1/messages", QStringLiteral("claude-opus-4-8"), QByteArray()},
        {AIProvider::anthropic, QStringLiteral("claude-haiku-4-5-20251001"), "/v1/messages",
         QStringLiteral("claude-haiku-4-5-20251001"), QByteArray()},
        {AIProvider::openAI, QString(), "/v1/chat/completions", QStringLiteral("gpt-5.1"), "Bearer sk-oai"},
        {AIProvider::openAI, QStringLiteral("gpt-4o"), "/v1/chat/completions", QStringLiteral("gpt-4o"),
         "Bearer sk-oai"},
        {AIProvider::custom, QString(), "/custom/chat/completions", QString(), QByteArray()},
        {AIProvider::custom, QStringLiteral("llama3"), "/custom/chat/completions", QStringLiteral("llama3"),
         QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.model.toStdString());
        Mode mode = modeWith(c.provider);
        mode.aiModel = c.aiModel;
        const auto result = process(QStringLiteral("hi"), mode);
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(server.lastRequest().path, c.path);
        EXPECT_EQ(sentBody()["model"].toString(), c.model);
        EXPECT_EQ(server.lastRequest().header("Authorization"), c.authorization);
    }

    // A stored custom key is sent as a bearer token.
    keys[AIProvider::custom] = QStringLiteral("local-key");
    ASSERT_TRUE(process(QStringLiteral("hi"), modeWith(AIProvider::custom)).ok());
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer local-key");
}

TEST_F(CleanupService, ClientSelectionErrors) {
    // An empty key has to be reported just like a missing one, so one provider is set up each way.
    keys[AIProvider::openAI] = QString(); // stored but empty
    keys.erase(AIProvider::anthropic);
    struct Case {
        AIProvider provider;
        QString endpoint;
        LLMError error;
    };
    // The last row has a host and port but no http scheme, which counts as having no endpoint at
    // all.
    const Case cases[] = {
        {AIProvider::anthropic, QString(), LLMError::missingAPIKey()},
        {AIProvider::openAI, QString(), LLMError::missingAPIKey()},
        {AIProvider::custom, QString(), LLMError::missingEndpoint()},
        {AIProvider::custom, QStringLiteral("localhost:8080"), LLMError::missingEndpoint()},
    };
    for (const Case& c : cases) {
        customEndpoint = c.endpoint;
        const auto result = process(QStringLiteral("hello"), modeWith(c.provider));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    const AICleanupService s = service();
    // Unlike process, which hands the transcript back when the mode has no provider, runCommand
    // has to report an error.
    const auto command = QCoro::waitFor(
        s.runCommand(QStringLiteral("shorten"), QStringLiteral("text"), modeWith(AIProvider::none)));
    EXPECT_EQ(command.error(), LLMError::noProvider());
    // Checked once at the end, so it covers the table and the command: each of them must fail
    // before anything is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

// A custom endpoint over plain http beyond the local network still gets the text (local model servers
// on other networks are a real use), but the key only once the user has allowed it for that address.
TEST_F(CleanupService, APlainHttpEndpointOffTheLocalNetworkGetsTheKeyOnlyWhereAllowed) {
    // The remote host is reached through a proxy, which is this test's server, so what it would
    // receive can be seen.
    const QByteArray savedProxy = qgetenv("http_proxy");
    // This must be undone before the test ends, because the environment is shared by the whole
    // process and later tests would go through the proxy too.
    qputenv("http_proxy", server.url().toString().toUtf8());
    customEndpoint = QStringLiteral("http://models.example.com:8080/v1");
    keys[AIProvider::custom] = QStringLiteral("sk-custom-secret");
    struct Case {
        const char* what;
        bool keyStored;
        QString allowed;
        bool sent;
        QByteArray authorization;
    } cases[] = {
        {"key stored, not allowed", true, QString(), false, {}},
        {"key stored, allowed for another address",
         true,
         QStringLiteral("other.example.com:8080"),
         false,
         {}},
        {"key stored and allowed", true, QStringLiteral("models.example.com:8080"), true,
         "Bearer sk-custom-secret"},
        {"no key", false, QString(), true, {}},
    };
    // The order of the rows matters: the last one erases the stored key and nothing puts it back,
    // so rows that need a key must come before it.
    for (const Case& c : cases) {
        if (!c.keyStored)
            keys.erase(AIProvider::custom);
        keyInTheClearFor = c.allowed;
        // Clearing first makes the count below apply to this row alone.
        server.clearRequests();
        server.enqueue(HttpResponse::json(200, openAIAnswer("Cleaned text.")));
        const auto result = process(QStringLiteral("hello"), modeWith(AIProvider::custom));
        // Where a key is stored but not allowed for this address, the whole request is withheld.
        // It is not sent without the key, so an error and a request count of 0 belong together.
        EXPECT_EQ(result.ok(), c.sent) << c.what;
        EXPECT_EQ(server.requestCount(), c.sent ? 1 : 0) << c.what;
        if (!c.sent) {
            EXPECT_TRUE(result.error().errorDescription().contains(QStringLiteral("isn’t sent unencrypted to "
                                                                                  "models.example.com")))
                << c.what << ": " << result.error().errorDescription().toStdString();
        } else {
            EXPECT_EQ(server.lastRequest().header("Authorization"), c.authorization) << c.what;
        }
    }
    // qgetenv gives a null array for a variable that was not set, and that case is restored by
    // unsetting it instead of leaving it empty. The loop uses only EXPECT checks, which do not
    // return early; a failing ASSERT there would skip this line.
    savedProxy.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", savedProxy);
}

// Languages, tone, app and the mode's rules are all set here so that the test can show they are
// left out. Only the translation directive and the known terms make up the system prompt.
TEST_F(CleanupService, TranslationUsesOnlyTheTranslationAndTermsDirectives) {
    Mode mode = modeWith(AIProvider::openAI);
    // The spaces show that the target is trimmed: the expected prompt is the one for "de", which
    // names the language as German.
    mode.translateTo = QStringLiteral(" de ");
    mode.autoTone = true;
    const auto result = process(QStringLiteral("tere"), mode, {QStringLiteral("et")}, QStringLiteral("slack"),
                                {QStringLiteral("Nadia")});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(sentSystem(), AICleanupService::translationDirective(QStringLiteral("de")) +
                                AICleanupService::knownTermsDirective({QStringLiteral("Nadia")}));
    EXPECT_TRUE(sentSystem().startsWith(QStringLiteral("Translate the dictated text below into German. ")));
    EXPECT_FALSE(sentSystem().contains(QStringLiteral("MY RULES")));
}

TEST_F(CleanupService, RepliesAreGuardedAndTidied) {
    Mode translating = modeWith(AIProvider::anthropic);
    translating.translateTo = QStringLiteral("Japanese");
    struct Case {
        QString reply;
        bool translate;
        QString result;
    };
    // Replies in which the model talks about itself or asks for the text are replaced by the
    // trimmed transcript, "um raw words". The same "As an AI" reply is kept when translating,
    // where the words may be a true translation. Longer runs of newlines shrink to one blank line,
    // so four or three newlines between letters become two. The last row is 486 letters plus the
    // 14 characters of "language model", 500 in all, and must come back unchanged despite the
    // phrase.
    const Case cases[] = {
        {QStringLiteral("I'd be happy to help! Please provide the text."), false,
         QStringLiteral("um raw words")},
        {QStringLiteral("As an AI, here it is."), false, QStringLiteral("um raw words")},
        {QStringLiteral("As an AI, here it is."), true, QStringLiteral("As an AI, here it is.")},
        {QStringLiteral("\n a\n\n\n\nb\n\n\nc \n"), false, QStringLiteral("a\n\nb\n\nc")},
        {QStringLiteral("a\n\nb"), false, QStringLiteral("a\n\nb")},
        {QString(500 - 14, QLatin1Char('w')).insert(100, QStringLiteral("language model")), false,
         QString(500 - 14, QLatin1Char('w')).insert(100, QStringLiteral("language model"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.left(60).toStdString());
        reply = c.reply;
        const auto result = process(QStringLiteral("  um raw words "),
                                    c.translate ? translating : modeWith(AIProvider::anthropic));
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result.value(), c.result);
    }

    // An empty answer is the client's error and reaches the caller.
    reply = QStringLiteral("   ");
    // Three spaces count as an empty answer, and here the transcript is not used as a fallback as
    // it is for the guarded replies.
    EXPECT_EQ(process(QStringLiteral("x"), modeWith(AIProvider::anthropic)).error(),
              LLMError::emptyCompletion());
}

TEST_F(CleanupService, ClientErrorsPassThroughUnchanged) {
    // Replaces the fixture's handler for this path. Both the status and the body of the failed
    // answer must appear in the error text.
    server.route("/v1/messages", HttpResponse::text(529, "overloaded"));
    const auto result = process(QStringLiteral("hello"), modeWith(AIProvider::anthropic));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Provider returned HTTP 529: overloaded"));
}

TEST_F(CleanupService, CommandModeMessages) {
    const AICleanupService s = service();
    // The built-in mode is used as it stands, without the overrides of modeWith.
    Mode command = Mode::builtins().at(2);
    reply = QStringLiteral("  Edited.  ");

    const auto edited = QCoro::waitFor(
        s.runCommand(QStringLiteral("  make it formal \n"), QStringLiteral(" hey  "), command));
    ASSERT_TRUE(edited.ok());
    EXPECT_EQ(edited.value(), QStringLiteral("Edited."));
    // The instruction is trimmed but the selection is not: " hey  " keeps its spaces, since they
    // belong to the user's document.
    EXPECT_EQ(sentUser(), QStringLiteral("INSTRUCTION:\nmake it formal\n\nSELECTED_TEXT:\n hey  "));
    EXPECT_EQ(sentSystem(),
              QStringLiteral("You are an in-place text editor. Apply the user's INSTRUCTION to "
                             "SELECTED_TEXT and output ONLY the transformed text — no preamble, no "
                             "quotes, no explanation."));

    // With an empty selection there is nothing to edit, so the instruction is sent alone without
    // the two headings, and the system prompt asks for new text instead of an edit.
    ASSERT_TRUE(QCoro::waitFor(s.runCommand(QStringLiteral("write a haiku"), QString(), command)).ok());
    EXPECT_EQ(sentUser(), QStringLiteral("write a haiku"));
    EXPECT_EQ(sentSystem(),
              QStringLiteral("You write text the user dictates an instruction for. Output ONLY the "
                             "requested text, no preamble or quotes."));

    // No meta-reply guard in command mode.
    reply = QStringLiteral("As an AI I rewrote it.");
    EXPECT_EQ(QCoro::waitFor(s.runCommand(QStringLiteral("go"), QString(), command)).value(), reply);

    // Earlier calls in this test have already reached the server, so the count is compared with
    // its value at this point and not with 0. A blank instruction must return the selection
    // unchanged, trailing space included, and send nothing.
    const int before = server.requestCount();
    const auto blank =
        QCoro::waitFor(s.runCommand(QStringLiteral(" \n"), QStringLiteral("keep me "), command));
    EXPECT_EQ(blank.value(), QStringLiteral("keep me "));
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(CleanupService, CancelledProcessDeliversNothing) {
    // The server accepts the request but does not answer, so the call can only end early through
    // the token.
    server.route("/v1/messages", HttpResponse::hang());
    const auto token = CancellationToken::create();
    // Cancelling on arrival guarantees that the request is already under way. The token is also
    // the context object of the connection, so the slot cannot run after the token is gone.
    QObject::connect(&server, &HttpTestServer::requestReceived, token.get(), [&token] { token->cancel(); });
    const AICleanupService s = service();
    const auto result = QCoro::waitFor(
        s.process(QStringLiteral("hello"), modeWith(AIProvider::anthropic), {}, std::nullopt, {}, token));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    QEventLoop loop;
    // Closing the connection takes a few turns of the event loop to reach the server, so the loop
    // runs for 50 ms before the open connections are counted.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server.openConnectionCount(), 0);
}

// Uses the environment of the real application, which reads the stored key and settings instead of
// the fixture's callbacks. The path /local/v1 is routed only here, so a request that arrives there
// proves the stored endpoint was used.
TEST_F(CleanupService, StandardEnvironmentReadsTheKeyStoreAndSettings) {
    server.route("/local/v1/chat/completions", [this](const HttpRequest&) { return nextOpenAI(); });
    ASSERT_TRUE(KeychainStore::save(QStringLiteral("local-key"), KeychainStore::Key::customAPIKey));
    ASSERT_TRUE(UserDefaults::standard().setString(QStringLiteral("customEndpointURL"),
                                                   server.url("/local/v1/").toString()));
    const AICleanupService s(AICleanupService::standardEnvironment(&nam));

    const auto custom =
        QCoro::waitFor(s.process(QStringLiteral("hi"), modeWith(AIProvider::custom), {}, std::nullopt, {}));
    ASSERT_TRUE(custom.ok()) << custom.error().errorDescription().toStdString();
    EXPECT_EQ(server.lastRequest().path, "/local/v1/chat/completions");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer local-key");

    // No Anthropic key stored: refused before any request.
    const auto anthropic = QCoro::waitFor(
        s.process(QStringLiteral("hi"), modeWith(AIProvider::anthropic), {}, std::nullopt, {}));
    // The fixture's own map does hold an Anthropic key, so this error also shows that the map is
    // not consulted here.
    EXPECT_EQ(anthropic.error(), LLMError::missingAPIKey());
    // The single request is the custom one above; the refused call adds none.
    EXPECT_EQ(server.requestCount(), 1);
}
