#pragma once

// A small HTTP/1.1 server for tests, listening on a loopback address inside the test process.
// It records every request (method, path, headers, body) and answers from a script: fixed routes,
// a queue of one-off answers, or a handler function. Answers can be delayed, throttled, cut short
// or dropped, and byte arrays can be served with Range support for resumable downloads.
//
// Everything runs on the thread that owns the server (the test's main thread); the test must spin
// the event loop (QCoro::waitFor, QEventLoop, QTRY_…) while the client talks to it.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;

namespace kelvo::test {

// One request as the server received it.
struct HttpRequest {
    QByteArray method;                            // "GET", "POST", …
    QByteArray target;                            // request target as sent: path plus optional "?query"
    QByteArray path;                              // target without the query
    QByteArray query;                             // text after "?", without it
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    QByteArray body;
    int connection = 0; // 1-based number of the connection that carried it

    // Value of the first header with this name (case-insensitive), or a null QByteArray.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// One scripted answer.
struct HttpResponse {
    int status = 200;
    QByteArray reason;                            // empty: the standard phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers; // sent as given, after the status line
    QByteArray body;

    int delayMs = 0;              // wait this long before sending anything
    bool dropConnection = false;  // close the connection instead of answering (after delayMs)
    bool noContentLength = false; // leave out Content-Length (it is added otherwise)
    bool headOnly = false;        // send the headers (with the body's Content-Length) but no body
    qint64 truncateAfter = -1;    // send only this many body bytes, then close the connection
    qint64 chunkSize = 0;         // > 0: send the body in pieces of this size …
    int chunkIntervalMs = 0;      // … this far apart (throttled transfer for progress/cancel tests)

    HttpResponse& withHeader(const QByteArray& name, const QByteArray& value) {
        headers.emplaceBack(name, value);
        return *this;
    }

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse text(int status, const QByteArray& body);
    // An answer that never comes within a test's patience: the connection stays silent.
    static HttpResponse hang();
    static HttpResponse drop();
};

// How serveBytes answers.
struct ServeOptions {
    QByteArray etag;           // sent as ETag when not empty (give it with its quotes)
    QByteArray linkedEtag;     // sent as X-Linked-Etag when not empty
    bool acceptRanges = true;  // honour "Range: bytes=…" (else always 200 with the whole body)
    qint64 truncateAfter = -1; // cut every answer's body after this many bytes and close
    qint64 chunkSize = 0;
    int chunkIntervalMs = 0;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
};

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens at once on the address (default 127.0.0.1) and a free port; check isListening().
    explicit HttpTestServer(const QHostAddress& address = QHostAddress::LocalHost, QObject* parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://<address>:<port>" followed by the path (which should start with "/").
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Answers, looked up in this order for every request: a route for the exact path (without the
    // query), then the queue of one-off answers, then the handler; otherwise 404.
    void route(const QByteArray& path, Handler handler);
    void route(const QByteArray& path, const HttpResponse& response);
    void enqueue(const HttpResponse& response);
    void setHandler(Handler handler);

    // Serves `data` at `path` for GET and HEAD, with Content-Length, optional ETag/X-Linked-Etag,
    // Accept-Ranges and single-range "Range: bytes=a-b" / "bytes=a-" / "bytes=-n" requests (206 with
    // Content-Range; 416 for a range that starts past the end). "If-Range" with a different ETag
    // gives the whole body with 200.
    void serveBytes(const QByteArray& path, const QByteArray& data, const ServeOptions& options = {});
    // The answer serveBytes gives to one request; usable inside a custom handler.
    static HttpResponse bytesResponse(const HttpRequest& request, const QByteArray& data,
                                      const ServeOptions& options = {});

    const QList<HttpRequest>& requests() const { return m_requests; }
    HttpRequest lastRequest() const;
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    int connectionCount() const { return m_connections; }                       // connections accepted so far
    int openConnectionCount() const { return static_cast<int>(m_open.size()); } // still open now
    void clearRequests() { m_requests.clear(); }

    // Spins the event loop until `count` requests in total have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Closes every open connection at once (the client sees the connection drop).
    void closeAllConnections();

signals:
    void requestReceived(const kelvo::test::HttpRequest& request);

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection* connection);
    void answer(Connection* connection, const HttpRequest& request);
    void send(Connection* connection, const HttpResponse& response);
    void sendBodyChunk(Connection* connection);
    void closeConnection(Connection* connection);
    HttpResponse pick(const HttpRequest& request);

    QTcpServer m_server;
    QHostAddress m_address;
    QHash<QByteArray, Handler> m_routes;
    std::deque<HttpResponse> m_queue;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QList<std::shared_ptr<Connection>> m_open;
    int m_connections = 0;
};

} // namespace kelvo::test
