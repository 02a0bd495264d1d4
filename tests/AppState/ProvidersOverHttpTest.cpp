// The controller with the real cloud transcriber and clean-up service, talking HTTP to an
// in-process server on the loopback interface.
#include "AI/AICleanupService.h"
#include "AI/ManagedCloud.h"
#include "AppState/AICleanupEngine.h"
#include "AppState/CloudTranscriberEngine.h"
#include "AppState/KeyStoreCloudAccess.h"
#include "AppStateFixture.h"
#include "Storage/KeychainStore.h"
#include "Storage/UserDefaults.h"
#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

namespace kelvo::test {
namespace {

class ProvidersOverHttp : public AppStateFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        adjustServices = [this](PlatformServices& services) {
            services.cloud = std::make_unique<CloudTranscriberEngine>(&network);
            services.cloudAccess = std::make_unique<KeyStoreCloudAccess>();
            AICleanupService::Environment environment;
            environment.network = &network;
            environment.apiKey = [](AIProvider) { return std::optional<QString>(); };
            environment.customEndpointURL = [this] { return server.url(QStringLiteral("/v1")).toString(); };
            services.cleanup = std::make_unique<AICleanupEngine>(AICleanupService(environment));
        };
        build();
    }

    bool waitUntilIdle() {
        QElapsedTimer timer;
        timer.start();
        while (!state->phase().isIdle() && !state->phase().isError() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return state->phase().isIdle();
    }

    QNetworkAccessManager network;
    HttpTestServer server;
};

TEST_F(ProvidersOverHttp, managedAllowanceAnswer402FallsBackToTheDevice) {
    UserDefaults::standard().setString(ManagedCloud::baseURLSettingKey(),
                                       server.url(QStringLiteral("/")).toString());
    ASSERT_TRUE(KeychainStore::save(QStringLiteral("acct-42"), KeychainStore::Key::managedCloudCredential));
    server.route("/v1/audio/transcriptions", HttpResponse::json(402, R"({"error":"monthly limit"})"));
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
    parakeet->answers.push(TextResult::success(QStringLiteral("heard on device")));

    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_TRUE(waitUntilIdle()) << state->phase().message().toStdString();

    ASSERT_EQ(server.requestCount(), 1) << state->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(server.lastRequest().header("Authorization"), QByteArray("Bearer acct-42"));
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Monthly cloud limit reached — using on-device transcription for now."));
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("heard on device"));
}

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
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(state->phase(), DictationPhase::cleaning());
    state->cancelDictation();
    QElapsedTimer timer;
    timer.start();
    while (server.openConnectionCount() > 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.openConnectionCount(), 0);
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(state->history().records().empty());
}

} // namespace
} // namespace kelvo::test
