// The managed service's address rules and its usage query against a loopback server.
#include "AI/ManagedCloud.h"

#include "Models/NetworkPolicy.h"
#include "support/HttpTestServer.h"

#include <QNetworkAccessManager>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;

// Checks how the managed service's addresses are accepted and built, then runs its usage query
// against a local HTTP server. The address tests call static functions directly with fixed
// strings. The query tests share a fixture: each queues an answer on the server, calls fetch(),
// and looks at the decoded usage or the error, and at times at the request the server recorded.
// The airgap switch is global state, so it has to be off again before another test runs.
TEST(ManagedCloudAddress, OnlySecureAddressesWithAHost) {
    EXPECT_EQ(ManagedCloud::builtInBaseURL(), QString()); // nothing is built in by default
    struct Case {
        QString setting;
        std::optional<QString> base;
    };
    // Plain http passes only for the loopback row. "stt.example.net" without a scheme parses as a
    // relative path and so has no host, while the ftp row has a host but the wrong scheme.
    // Surrounding spaces are dropped before judging.
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral(" https://stt.example.net/api "), QStringLiteral("https://stt.example.net/api")},
        {QStringLiteral("http://stt.example.net"), std::nullopt}, // the credential would travel in the clear
        {QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("http://127.0.0.1:9000")},
        {QStringLiteral("stt.example.net"), std::nullopt},
        {QStringLiteral("ftp://stt.example.net"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        const auto base = ManagedCloud::baseURL(c.setting);
        // Must be fatal: if only the parsed side had a value, the comparison below would
        // dereference an empty optional.
        ASSERT_EQ(base.has_value(), c.base.has_value());
        EXPECT_EQ(ManagedCloud::isConfigured(c.setting), c.base.has_value());
        if (base) {
            EXPECT_EQ(base->toString(), *c.base);
        }
    }
}

TEST(ManagedCloudAddress, ResourcesAreAppendedAsPathComponents) {
    // One base has no path and the other ends in a slash; both must give exactly one slash before
    // "v1", and the nested one must keep its "/api".
    const QUrl root(QStringLiteral("https://stt.example.net"));
    const QUrl nested(QStringLiteral("https://stt.example.net/api/"));
    EXPECT_EQ(ManagedCloud::transcriptionURL(root).toString(),
              QStringLiteral("https://stt.example.net/v1/audio/transcriptions"));
    EXPECT_EQ(ManagedCloud::usageURL(nested).toString(),
              QStringLiteral("https://stt.example.net/api/v1/usage"));
    EXPECT_EQ(ManagedCloud::limitReachedMessage(),
              QStringLiteral("Monthly cloud limit reached — using on-device transcription for now."));
}

class ManagedUsageQuery : public ::testing::Test {
protected:
    // Runs even after a fatal assertion, so a test that stops while airgap is on cannot block the
    // queries of the next one.
    void TearDown() override { NetworkPolicy::setAirgap(false); }

    // Runs the event loop until the coroutine is done, so tests get a plain result. The base
    // carries a path, "/base", to show that the query extends it rather than replacing it.
    LLMResult<ManagedUsage> fetch(const QString& credential = QStringLiteral("acct-1"),
                                  HttpOptions options = ManagedCloud::usageOptions()) {
        return QCoro::waitFor(ManagedCloud::fetchUsage(&nam, server.url("/base"), credential, options));
    }

    QNetworkAccessManager nam;
    HttpTestServer server;
};

TEST_F(ManagedUsageQuery, SendsTheCredentialAndDecodesTheAnswer) {
    // The unknown "plan" field must be ignored, not rejected.
    server.enqueue(
        HttpResponse::json(200, R"({"used": 1200, "cap": 20000, "remaining": 18800, "plan": "x"})"));
    const auto usage = fetch();
    ASSERT_TRUE(usage.ok()) << usage.error().errorDescription().toStdString();
    EXPECT_EQ(usage.value(), (ManagedUsage{.used = 1200, .cap = 20000, .remaining = 18800}));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().path, "/base/v1/usage");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer acct-1");

    // Without "remaining" the value stays empty; it is not worked out as 5 - 0 = 5.
    server.enqueue(HttpResponse::json(200, R"({"used": 0, "cap": 5})"));
    EXPECT_EQ(fetch().value(), (ManagedUsage{.used = 0, .cap = 5, .remaining = std::nullopt}));
    EXPECT_EQ(ManagedCloud::usageOptions().timeout, std::chrono::seconds(12));
}

TEST_F(ManagedUsageQuery, AnythingElseIsAFailure) {
    struct Case {
        HttpResponse response;
        int status;
    };
    // A 200 answer still fails when its body does not fit: a fraction, a missing "cap", a number
    // sent as a string, or no JSON at all. "remaining" may be absent, but when present it must be
    // a number.
    const Case cases[] = {
        {HttpResponse::json(401, R"({"error": "acct-1 unknown"})"), 401},
        {HttpResponse::json(200, R"({"used": 1.5, "cap": 10})"), 200},
        {HttpResponse::json(200, R"({"used": 1})"), 200},
        {HttpResponse::json(200, R"({"used": "1", "cap": 10})"), 200},
        {HttpResponse::json(200, R"({"used": 1, "cap": 10, "remaining": "lots"})"), 200},
        {HttpResponse::text(200, "ok"), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.body.toStdString());
        server.enqueue(c.response);
        const auto usage = fetch();
        ASSERT_FALSE(usage.ok());
        EXPECT_EQ(usage.error().kind(), LLMError::Kind::badResponse);
        EXPECT_EQ(usage.error().status(), c.status);
        // The 401 body repeats the credential that fetch() sends by default, so this proves it is
        // taken out before the text can reach a user.
        EXPECT_FALSE(usage.error().errorDescription().contains(QStringLiteral("acct-1")));
    }

    // A usage answer is a few numbers: one past its limit is not read to its end.
    HttpResponse endless = HttpResponse::json(200, "{\"used\": 1, \"cap\": 10, \"pad\": \"" +
                                                       QByteArray(2 * 1024 * 1024, ' ') + "\"}");
    // With no length announced, the excess can only be noticed while the body arrives: 2 MiB in
    // pieces of 64 KiB against a limit of 1 MB.
    endless.noContentLength = true;
    endless.chunkSize = 64 * 1024;
    server.enqueue(endless);
    const auto usage = fetch();
    ASSERT_FALSE(usage.ok());
    // Being too large counts as a transport failure, unlike the unusable bodies above, which are
    // bad responses.
    EXPECT_EQ(usage.error().kind(), LLMError::Kind::transport);
    EXPECT_EQ(
        usage.error().errorDescription(),
        QStringLiteral("Network error: The server\u2019s answer was larger than 1 MB, so it was not read. "
                       "Check the endpoint address."));
}

TEST_F(ManagedUsageQuery, RefusesWithoutCredentialOrUnderAirgapAndTimesOut) {
    EXPECT_EQ(fetch(QString()).error(), LLMError::missingAPIKey());
    NetworkPolicy::setAirgap(true);
    EXPECT_EQ(fetch().error(), LLMError::airgapBlocked()); // a cloud service: no loopback exception
    NetworkPolicy::setAirgap(false);
    // Both refusals came before any request was sent. This has to be checked before the next
    // query, which does reach the server.
    EXPECT_EQ(server.requestCount(), 0);

    server.enqueue(HttpResponse::hang());
    // Starts from the real options and shortens only the 12 second timeout, so the hanging server
    // costs the test 150 ms.
    HttpOptions quick = ManagedCloud::usageOptions();
    quick.timeout = std::chrono::milliseconds(150);
    EXPECT_EQ(fetch(QStringLiteral("acct-1"), quick).error().networkError(), QNetworkReply::TimeoutError);
}
