// The test server is what every network test trusts, so its recording, scripting and Range
// serving are checked here against Qt's own HTTP client.
#include "support/HttpTestServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using kelvo::test::HttpResponse;
using kelvo::test::HttpTestServer;
using kelvo::test::ServeOptions;

namespace {

// What is left of a reply once run() stops waiting. A status of 0 means no HTTP status line
// arrived, and body holds just the bytes that no readyRead handler took before.
struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QNetworkReply* raw = nullptr; // valid until the manager is destroyed
};

// Spins a local event loop until the reply finishes. The server lives on this same thread, so this
// loop is also what lets it accept, read and answer. After ten seconds the loop quits anyway, and
// the result then describes an unfinished reply.
Result run(QNetworkAccessManager& nam, QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, so entering the loop would
    // wait for the timer.
    if (!reply->isFinished())
        loop.exec();
    Result r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    // An aborted or failed reply may already be closed, and reading a closed device only yields a
    // warning.
    if (reply->isOpen())
        r.body = reply->readAll();
    r.raw = reply;
    // Tying the reply to the manager keeps raw usable after the return, for as long as the manager
    // lives.
    reply->setParent(&nam);
    return r;
}

Result get(QNetworkAccessManager& nam, const QUrl& url,
           const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return run(nam, nam.get(request));
}

} // namespace

TEST(HttpTestServer, RecordsRequestsAndAnswersFromTheScript) {
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    // The queue is not bound to a path: the POST below matches no route and so takes this answer,
    // although "/fixed" is registered too.
    server.enqueue(HttpResponse::json(201, R"({"ok":true})").withHeader("X-Test", "yes"));
    server.route("/fixed", HttpResponse::text(200, "route"));

    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/v1/thing?a=1"));
    request.setRawHeader("X-Custom", "value");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const Result first = run(nam, nam.post(request, QByteArray("{\"x\":1}")));
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(first.body, R"({"ok":true})");
    EXPECT_EQ(first.raw->rawHeader("X-Test"), "yes");

    ASSERT_EQ(server.requestCount(), 1);
    const auto recorded = server.lastRequest();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/thing");
    EXPECT_EQ(recorded.query, "a=1");
    // Sent as "X-Custom" and asked for in lower case, to check that the lookup ignores case.
    EXPECT_EQ(recorded.header("x-custom"), "value");
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_FALSE(recorded.hasHeader("Authorization"));
    EXPECT_EQ(recorded.body, "{\"x\":1}");

    // A route wins over the (now empty) queue; anything unscripted is a 404.
    EXPECT_EQ(get(nam, server.url("/fixed")).body, "route");
    EXPECT_EQ(get(nam, server.url("/other")).status, 404);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST(HttpTestServer, ServesBytesWithRanges) {
    HttpTestServer server;
    const QByteArray data = "0123456789abcdef";
    server.serveBytes("/model.bin", data, ServeOptions{.etag = "\"e1\"", .linkedEtag = "\"sha\""});
    QNetworkAccessManager nam;

    struct Case {
        const char* range;
        const char* ifRange;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The data has 16 bytes, so valid offsets are 0 to 15. "-3" means the last three bytes (16 - 3
    // = 13, so 13-15), an end of 100 is clamped to 15, and a start of 16 is already past the end,
    // hence 416. A matching If-Range keeps the range, a different one gives the whole body. An
    // empty contentRange expects the header to be absent.
    const Case cases[] = {
        {nullptr, nullptr, 200, data, {}},
        {"bytes=10-", nullptr, 206, "abcdef", "bytes 10-15/16"},
        {"bytes=2-4", nullptr, 206, "234", "bytes 2-4/16"},
        {"bytes=-3", nullptr, 206, "def", "bytes 13-15/16"},
        {"bytes=4-100", nullptr, 206, "456789abcdef", "bytes 4-15/16"},
        {"bytes=16-", nullptr, 416, {}, "bytes */16"},
        {"bytes=10-", "\"e1\"", 206, "abcdef", "bytes 10-15/16"},
        {"bytes=10-", "\"other\"", 200, data, {}},
    };
    for (const Case& c : cases) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (c.range)
            headers.emplaceBack("Range", c.range);
        if (c.ifRange)
            headers.emplaceBack("If-Range", c.ifRange);
        const Result r = get(nam, server.url("/model.bin"), headers);
        SCOPED_TRACE(c.range ? c.range : "no range");
        EXPECT_EQ(r.status, c.status);
        // The text of a 416 answer is left open, but its Content-Range and both tags are still
        // checked below.
        if (c.status != 416) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_EQ(r.raw->rawHeader("Content-Range"), c.contentRange);
        EXPECT_EQ(r.raw->rawHeader("ETag"), "\"e1\"");
        EXPECT_EQ(r.raw->rawHeader("X-Linked-Etag"), "\"sha\"");
    }

    // HEAD must promise the full 16 bytes while sending none of them.
    const Result head = run(nam, nam.head(QNetworkRequest(server.url("/model.bin"))));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(head.raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 16);
}

TEST(HttpTestServer, CutsBodiesShortAndDropsConnections) {
    HttpTestServer server;
    server.serveBytes("/cut", QByteArray(1000, 'x'), ServeOptions{.truncateAfter = 400});
    server.route("/drop", HttpResponse::drop());
    QNetworkAccessManager nam;

    // The client sees the promised length and then an early close.
    QNetworkReply* reply = nam.get(QNetworkRequest(server.url("/cut")));
    QByteArray received;
    // Collects bytes as they arrive, in case the early close makes them unreadable later. Whatever
    // is left ends up in cut.body, so only the sum of both has to be 400.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    const Result cut = run(nam, reply);
    EXPECT_NE(cut.error, QNetworkReply::NoError);
    EXPECT_EQ(received.size() + cut.body.size(), 400);

    const Result dropped = get(nam, server.url("/drop"));
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    EXPECT_EQ(dropped.status, 0);
}

TEST(HttpTestServer, DelaysAndThrottlesAnswers) {
    HttpTestServer server;
    server.route("/slow", [](const kelvo::test::HttpRequest&) {
        // 300 bytes in pieces of 100 make three writes, 20 ms apart. The client may see two of
        // them as one readyRead, so the test asks for at least two signals, not three.
        HttpResponse r = HttpResponse::text(200, QByteArray(300, 'y'));
        r.chunkSize = 100;
        r.chunkIntervalMs = 20;
        return r;
    });
    server.route("/never", HttpResponse::hang());
    QNetworkAccessManager nam;

    QNetworkReply* slowReply = nam.get(QNetworkRequest(server.url("/slow")));
    int pieces = 0;
    QByteArray received;
    QObject::connect(slowReply, &QNetworkReply::readyRead, [&] {
        ++pieces;
        received += slowReply->readAll();
    });
    run(nam, slowReply);
    EXPECT_EQ(received.size(), 300);
    EXPECT_GE(pieces, 2);

    QNetworkRequest never(server.url("/never"));
    // Far below the ten seconds in run(), so it is the client's own timeout that ends the request.
    never.setTransferTimeout(100);
    const Result timedOut = run(nam, nam.get(never));
    EXPECT_EQ(timedOut.error, QNetworkReply::OperationCanceledError);
    // The unanswered request counts as well, because requests are recorded on arrival and not when
    // answered.
    EXPECT_EQ(server.requestCount(), 2);
}
