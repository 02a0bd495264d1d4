// The controller with the real cloud transcriber and clean-up service, talking HTTP to an
// in-process server on the loopback interface.
#include "AI/AICleanupService.h"
#include "AI/ManagedCloud.h"
#include "AppState/AICleanupEngine.h"
#include "AppState/CloudTranscriberEngine.h"
#include "AppState/KeyStoreCloudAccess.h"
#include "AppState/SpeechServerTranscriberEngine.h"
#include "AppStateFixture.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"
#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>

namespace kelvo::test {
namespace {

// Each test aims a setting or the key store at the in-process server, queues what the on-device
// fake (parakeet) would hear, and runs a whole dictation. What the server received, the phase, the
// last error and the history then show which engine did the work.
class ProvidersOverHttp : public AppStateFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        // The hook is assigned before build(), so the HTTP-backed services are already in place
        // when the controller is assembled.
        adjustServices = [this](PlatformServices& services) {
            services.cloud = std::make_unique<CloudTranscriberEngine>(&network);
            services.speechServer = std::make_unique<SpeechServerTranscriberEngine>(&network);
            services.cloudAccess = std::make_unique<KeyStoreCloudAccess>();
            AICleanupService::Environment environment;
            environment.network = &network;
            // No provider has a key here, so the clean-up tests run against a custom endpoint
            // without one.
            environment.apiKey = [](AIProvider) { return std::optional<QString>(); };
            environment.customEndpointURL = [this] { return server.url(QStringLiteral("/v1")).toString(); };
            services.cleanup = std::make_unique<AICleanupEngine>(AICleanupService(environment));
        };
        build();
    }

    // Network replies arrive through the event loop, so the wait has to keep pumping it. An error
    // phase ends the wait at once and gives false, as does running past 10 seconds; callers
    // therefore print the phase's message when the assertion fails.
    bool waitUntilIdle() {
        QElapsedTimer timer;
        timer.start();
        while (!state->phase().isIdle() && !state->phase().isError() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return state->phase().isIdle();
    }

    // The transcriber, the speech-server engine and the clean-up service all get the address of
    // this one manager.
    QNetworkAccessManager network;
    HttpTestServer server;
};

// A 402 uses up the cloud attempt and the same audio goes to the device. The dictation still ends
// idle with one record, so lastError() holds a notice here and not a failed dictation.
TEST_F(ProvidersOverHttp, managedAllowanceAnswer402FallsBackToTheDevice) {
    UserDefaults::standard().setString(ManagedCloud::baseURLSettingKey(),
                                       server.url(QStringLiteral("/")).toString());
    ASSERT_TRUE(KeychainStore::save(QStringLiteral("acct-42"), KeychainStore::Key::managedCloudCredential));
    server.route("/v1/audio/transcriptions", HttpResponse::json(402, R"({"error":"monthly limit"})"));
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
    // The mode asks for a cloud model, so this queued answer is used only after the server has
    // refused.
    parakeet->answers.push(TextResult::success(QStringLiteral("heard on device")));

    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle()) << state->phase().message().toStdString();

    // A count of one shows that the 402 was not tried again before the fallback.
    ASSERT_EQ(server.requestCount(), 1) << state->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(server.lastRequest().header("Authorization"), QByteArray("Bearer acct-42"));
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Monthly cloud limit reached — using on-device transcription for now."));
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("heard on device"));
}

TEST_F(ProvidersOverHttp, speechServerTranscribesAndARefusedConnectionFallsBackToTheDevice) {
    ASSERT_TRUE(KeychainStore::save(QStringLiteral("team-key"), KeychainStore::Key::speechServerAPIKey));
    settings().setSpeechServerURL(server.url(QStringLiteral("/v1")).toString());
    settings().setSpeechServerModel(QStringLiteral("large-v3"));
    addMode([](Mode& m) {
        m.speechServer = true;
        m.tidyText = false;
    });
    server.route("/v1/audio/transcriptions", HttpResponse::json(200, R"({"text": "from the server"})"));
    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle()) << state->phase().message().toStdString();
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().header("Authorization"), QByteArray("Bearer team-key"));
    // The model name travels as a field of the upload form, so a search of the raw body is enough
    // to find it.
    EXPECT_TRUE(server.lastRequest().body.contains("large-v3"));
    EXPECT_TRUE(parakeet->calls.empty());
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("from the server"));

    // The server goes away: its port refuses connections.
    QTcpServer closed;
    // Listening for a moment obtains a free port. The port number is read before close(), because
    // a closed QTcpServer reports port 0; after close() nothing accepts connections there.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    settings().setSpeechServerURL(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    parakeet->answers.push(TextResult::success(QStringLiteral("heard on device")));
    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle()) << state->phase().message().toStdString();
    // The count covers both dictations: none from the one the server answered, one from this one.
    ASSERT_EQ(parakeet->calls.size(), 1u);
    ASSERT_TRUE(state->lastError().has_value());
    // Only the start is compared, since the text after it is the network error's own wording.
    EXPECT_TRUE(state->lastError()->startsWith(QStringLiteral(
        "Couldn’t reach your speech server — using on-device transcription for now. Network error: ")))
        << state->lastError()->toStdString();
    // The history now holds two records and the front one is the new one, so the newest comes
    // first.
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("heard on device"));
    KeychainStore::remove(KeychainStore::Key::speechServerAPIKey);
}

// A server that takes no more than 30 s per request, as some do: a long dictation reaches it in
// pieces, and the pieces' texts come back as one transcript.
TEST_F(ProvidersOverHttp, aLongDictationReachesAServerThatTakes30sAtMostInPieces) {
    settings().setSpeechServerURL(server.url(QStringLiteral("/v1")).toString());
    addMode([](Mode& m) {
        m.speechServer = true;
        m.tidyText = false;
    });
    // 16-bit samples at 16 kHz, plus room for the WAV header and the form's other fields.
    constexpr qsizetype limit = 30 * 16000 * 2 + 4096;
    int piece = 0;
    server.route("/v1/audio/transcriptions", [&](const HttpRequest& request) {
        // The limit is 964,096 bytes, while 50 seconds of samples alone take 800,000 × 2 =
        // 1,600,000, so a single upload would get the 413.
        if (request.body.size() > limit)
            return HttpResponse::json(413, R"({"error":"audio longer than 30 seconds"})");
        return HttpResponse::json(200, ++piece == 1 ? R"({"text": "the first half"})"
                                                    : R"({"text": "and the second half"})");
    });
    state->startDictation();
    speak(50 * 16000);
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle()) << state->phase().message().toStdString();
    // Exactly two requests, both answered with text, means that no oversized upload was tried
    // first. The expected transcript also shows that the pieces are joined by a single space.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(parakeet->calls.empty());
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("the first half and the second half"));
}

// A rejected key ends in the error phase with no on-device fallback, unlike the 402 and the
// refused connection above.
TEST_F(ProvidersOverHttp, speechServerRejectingTheKeyIsAnError) {
    ASSERT_TRUE(KeychainStore::remove(KeychainStore::Key::speechServerAPIKey));
    // The address has no "/v1" here, yet the request must reach the same route as in the tests
    // that include it.
    settings().setSpeechServerURL(server.url(QStringLiteral("/")).toString());
    addMode([](Mode& m) { m.speechServer = true; });
    server.route("/v1/audio/transcriptions", HttpResponse::json(401, R"({"error":"invalid key"})"));
    state->startDictation();
    speak();
    state->stopDictation();
    // The result is ignored because the error phase expected here makes it false; the phase itself
    // is compared below.
    waitUntilIdle();
    // With no key stored the header is left out altogether, not sent empty.
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
    EXPECT_TRUE(parakeet->calls.empty());
    EXPECT_EQ(state->phase(), DictationPhase::error(
                                  QStringLiteral(R"(Provider returned HTTP 401: {"error":"invalid key"})")));
}

// The tidied text does not depend on the endpoint: "um hello there" loses its filler and gains a
// capital even though the server answers 500.
TEST_F(ProvidersOverHttp, failingCustomEndpointStillDeliversTheTidiedText) {
    server.route("/v1/chat/completions", HttpResponse::text(500, "upstream exploded"));
    settings().setCustomEndpointURL(server.url(QStringLiteral("/v1")).toString());
    addMode([](Mode& m) {
        m.aiProvider = AIProvider::custom;
        m.removeFillers = true;
        m.tidyText = true;
    });
    parakeet->answers.push(TextResult::success(QStringLiteral("um hello there")));

    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle());
    settle();

    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(
        state->lastError(),
        QStringLiteral(
            "AI cleanup failed, inserted text without it. Provider returned HTTP 500: upstream exploded"));
    EXPECT_EQ(pasteboard->text(), QStringLiteral("Hello there"));
}

TEST_F(ProvidersOverHttp, cancellingAbandonsTheRequestInFlight) {
    server.route("/v1/chat/completions", HttpResponse::hang());
    settings().setCustomEndpointURL(server.url(QStringLiteral("/v1")).toString());
    addMode([](Mode& m) { m.aiProvider = AIProvider::custom; });
    parakeet->answers.push(TextResult::success(QStringLiteral("never mind")));

    state->startDictation();
    state->stopDictation();
    // Cancelling before the request has arrived would prove nothing, as the connection count would
    // be zero anyway.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(state->phase(), DictationPhase::cleaning());
    state->cancelDictation();
    QElapsedTimer timer;
    timer.start();
    // The server shares this thread's event loop, so it notices the dropped connection only while
    // events are processed.
    while (server.openConnectionCount() > 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.openConnectionCount(), 0);
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(state->history().records().empty());
}

} // namespace
} // namespace kelvo::test
