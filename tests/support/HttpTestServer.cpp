/*
 * Runs a scripted HTTP/1.1 server on a local socket, driven entirely by the Qt event loop.
 * Incoming bytes collect in a per-connection buffer until a whole request is there; it is then
 * recorded, announced by a signal and answered from a route, the queue or the fallback handler.
 * Answers can be delayed, sent in pieces, cut short or replaced by a dropped connection. Each
 * connection handles one request at a time, and its busy flag holds later ones back until the
 * current body is out. Timers refer to connections by number, because a connection may be gone
 * when they fire.
 */
#include "support/HttpTestServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace kelvo::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Codes without a phrase still give a complete status line; a response can set its own
        // reason instead.
        return "Status";
    }
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `size` bytes. Returns false for
// anything else (several ranges, other units, garbage), which callers answer with the whole body.
bool parseRange(const QByteArray& value, qint64 size, qint64& first, qint64& last) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes=") || v.contains(','))
        return false;
    const QByteArray spec = v.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    bool okA = true;
    bool okB = true;
    if (a.isEmpty()) {
        const qint64 n = b.toLongLong(&okB);
        if (!okB || n <= 0)
            return false;
        // The suffix form asks for the last n bytes: "-30" of 100 gives 70 to 99. An n larger than
        // the body starts at 0.
        first = std::max<qint64>(0, size - n);
        last = size - 1;
        return true;
    }
    first = a.toLongLong(&okA);
    // An open end becomes the largest number so that it passes the order check below; it is then
    // cut to the last byte.
    last = b.isEmpty() ? std::numeric_limits<qint64>::max() : b.toLongLong(&okB);
    if (!okA || !okB || first < 0 || last < first)
        return false;
    last = std::min(last, size - 1); // may end below `first` when the range starts past the end
    return true;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // A missing header gives a null array, which bytesResponse() tests for with isNull().
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.emplaceBack("Content-Type", "application/json");
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    return r;
}

HttpResponse HttpResponse::hang() {
    HttpResponse r;
    // A day's delay takes the timer path in answer(), so the connection stays open and silent far
    // longer than a test runs.
    r.delayMs = 24 * 60 * 60 * 1000;
    return r;
}

HttpResponse HttpResponse::drop() {
    HttpResponse r;
    r.dropConnection = true;
    return r;
}

// State of one client connection, kept alive by the shared pointer in m_open. The socket is a
// QPointer and becomes null if Qt deletes the socket first, so users check it before use.
struct HttpTestServer::Connection {
    QPointer<QTcpSocket> socket;
    // Identifies the connection to delayed timers, which must not hold a pointer to it.
    int number = 0;
    QByteArray buffer;
    bool busy = false; // an answer is being sent; later requests wait in the buffer
    // Body still to send for the current answer.
    QByteArray pendingBody;
    qint64 sent = 0;
    // Zero or less sends the whole remaining body in one write.
    qint64 chunkSize = 0;
    int chunkIntervalMs = 0;
    bool closeWhenDone = false;
};

HttpTestServer::HttpTestServer(const QHostAddress& address, QObject* parent)
    : QObject(parent), m_address(address) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() and url() report. A failure to listen
    // shows only through isListening().
    m_server.listen(address, 0);
}

HttpTestServer::~HttpTestServer() {
    closeAllConnections();
    m_server.close();
}

bool HttpTestServer::isListening() const {
    return m_server.isListening();
}

quint16 HttpTestServer::port() const {
    return m_server.serverPort();
}

QUrl HttpTestServer::url(const QString& path) const {
    QString host = m_address.toString();
    // An IPv6 host needs brackets in a URL, or its colons would be read as the port separator.
    if (m_address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path));
}

void HttpTestServer::route(const QByteArray& path, Handler handler) {
    m_routes.insert(path, std::move(handler));
}

void HttpTestServer::route(const QByteArray& path, const HttpResponse& response) {
    m_routes.insert(path, [response](const HttpRequest&) { return response; });
}

void HttpTestServer::enqueue(const HttpResponse& response) {
    m_queue.push_back(response);
}

void HttpTestServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

void HttpTestServer::serveBytes(const QByteArray& path, const QByteArray& data, const ServeOptions& options) {
    m_routes.insert(
        path, [data, options](const HttpRequest& request) { return bytesResponse(request, data, options); });
}

HttpResponse HttpTestServer::bytesResponse(const HttpRequest& request, const QByteArray& data,
                                           const ServeOptions& options) {
    HttpResponse r;
    r.truncateAfter = options.truncateAfter;
    r.chunkSize = options.chunkSize;
    r.chunkIntervalMs = options.chunkIntervalMs;
    r.headers.emplaceBack("Content-Type", "application/octet-stream");
    if (!options.etag.isEmpty())
        r.headers.emplaceBack("ETag", options.etag);
    if (!options.linkedEtag.isEmpty())
        r.headers.emplaceBack("X-Linked-Etag", options.linkedEtag);
    if (options.acceptRanges)
        r.headers.emplaceBack("Accept-Ranges", "bytes");
    r.headers.append(options.extraHeaders);
    r.headOnly = request.method == "HEAD";

    if (request.method != "GET" && request.method != "HEAD") {
        r.status = 405;
        r.headOnly = false;
        r.truncateAfter = -1;
        return r;
    }

    const qint64 size = data.size();
    const QByteArray range = request.header("Range");
    const QByteArray ifRange = request.header("If-Range");
    // A range counts only if ranges are offered and any If-Range header equals the current ETag.
    // Otherwise the whole body goes out with 200, so a client does not join parts of two different
    // versions.
    const bool rangeApplies = options.acceptRanges && !range.isNull() &&
                              (ifRange.isNull() || (!options.etag.isEmpty() && ifRange == options.etag));
    qint64 first = 0;
    qint64 last = 0;
    if (rangeApplies && parseRange(range, size, first, last)) {
        if (first >= size) {
            r.status = 416;
            r.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(size));
            // The cut is meant for file data, so error answers are exempt from it.
            r.truncateAfter = -1;
            r.headOnly = false;
            return r;
        }
        r.status = 206;
        r.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                   QByteArray::number(last) + '/' + QByteArray::number(size));
        // Both ends are included, hence the + 1: 70 to 99 is 30 bytes. A set truncateAfter counts
        // from the start of this part, not of the file.
        r.body = data.mid(first, last - first + 1);
        return r;
    }
    r.status = 200;
    r.body = data;
    return r;
}

HttpRequest HttpTestServer::lastRequest() const {
    return m_requests.isEmpty() ? HttpRequest{} : m_requests.last();
}

// Spins short nested event loops, so the server can work while the test waits. Each loop ends on a
// new request or after 10 ms, and then count and deadline are checked again. Both connections end
// with the local loop object.
bool HttpTestServer::waitForRequests(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        connect(this, &HttpTestServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return requestCount() >= count;
}

void HttpTestServer::closeAllConnections() {
    // Iterates over a copy, because closeConnection() removes entries from m_open.
    const auto open = m_open;
    for (const auto& c : open)
        closeConnection(c.get());
}

void HttpTestServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->number = ++m_connections;
        m_open.append(connection);
        Connection* raw = connection.get();
        // The lambdas hold a bare pointer. That holds up because closeConnection() cuts the
        // socket's signals to this object before the connection is released.
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { closeConnection(raw); });
        // Data that arrived before readyRead was connected may bring no further signal, so it is
        // read now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(raw);
    }
}

void HttpTestServer::onReadyRead(Connection* connection) {
    if (!connection->socket)
        return;
    connection->buffer.append(connection->socket->readAll());
    // The new bytes are already stored; sendBodyChunk() comes back for them once the current
    // answer is finished.
    if (connection->busy)
        return;

    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    HttpRequest request;
    request.connection = connection->number;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or with nothing before it.
        if (colon <= 0)
            continue;
        request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    const qint64 contentLength = request.header("Content-Length").toLongLong();
    // The 4 is the blank-line marker. With the marker at 60 and a Content-Length of 10, the
    // request needs 74 bytes. Without that header the length converts to 0, so the body is empty.
    const qint64 needed = headerEnd + 4 + contentLength;
    if (connection->buffer.size() < needed)
        return; // wait for the rest of the body
    request.body = connection->buffer.mid(headerEnd + 4, contentLength);
    // Removes just this request; bytes of a following one stay in the buffer.
    connection->buffer.remove(0, needed);

    // Recorded before the signal, so listeners already find it through lastRequest().
    m_requests.append(request);
    emit requestReceived(request);
    answer(connection, request);
}

// Chooses the answer in fixed order: a route for the path without its query, then the oldest
// queued response, then the general handler, then a 404. A request that matches a route leaves the
// queue untouched.
HttpResponse HttpTestServer::pick(const HttpRequest& request) {
    if (const auto it = m_routes.constFind(request.path); it != m_routes.constEnd())
        return (*it)(request);
    if (!m_queue.empty()) {
        HttpResponse r = m_queue.front();
        m_queue.pop_front();
        return r;
    }
    if (m_handler)
        return m_handler(request);
    return HttpResponse::text(404, "No scripted answer for " + request.method + ' ' + request.target);
}

void HttpTestServer::answer(Connection* connection, const HttpRequest& request) {
    // Stays set through any delay and until the last body piece is written, so answers on one
    // connection cannot overlap.
    connection->busy = true;
    HttpResponse response = pick(request);
    if (request.method == "HEAD")
        response.headOnly = true;
    if (response.delayMs <= 0) {
        send(connection, response);
        return;
    }
    // The connection may close while we wait; find it again by its number.
    const int number = connection->number;
    QTimer::singleShot(response.delayMs, this, [this, number, response] {
        for (const auto& c : m_open) {
            if (c->number == number) {
                send(c.get(), response);
                return;
            }
        }
    });
}

void HttpTestServer::send(Connection* connection, const HttpResponse& response) {
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    if (response.dropConnection) {
        closeConnection(connection);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // The length is that of the full body, even for HEAD or a cut answer. Without it, closing the
    // connection is the only way to mark the end of the body.
    if (!response.noContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    else
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    connection->pendingBody = response.headOnly ? QByteArray() : response.body;
    if (response.truncateAfter >= 0 && response.truncateAfter < connection->pendingBody.size())
        connection->pendingBody.truncate(response.truncateAfter);
    connection->sent = 0;
    connection->chunkSize = response.chunkSize;
    connection->chunkIntervalMs = response.chunkIntervalMs;
    // Compared with the response's own body, since pendingBody is already cut here. A 100-byte
    // body with truncateAfter 40 announces 100, sends 40 and closes, which the client sees as a
    // broken transfer.
    const bool truncated =
        !response.headOnly && response.truncateAfter >= 0 && response.truncateAfter < response.body.size();
    connection->closeWhenDone = truncated || response.noContentLength;
    sendBodyChunk(connection);
}

// Writes one piece and schedules the next until the body is out: 10 bytes with a chunk size of 4
// go as 4, 4 and 2. The last piece falls through to the clean-up below without another timer.
void HttpTestServer::sendBodyChunk(Connection* connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    const qint64 remaining = connection->pendingBody.size() - connection->sent;
    if (remaining > 0) {
        const qint64 n = connection->chunkSize > 0 ? std::min(connection->chunkSize, remaining) : remaining;
        socket->write(connection->pendingBody.constData() + connection->sent, n);
        connection->sent += n;
        if (connection->sent < connection->pendingBody.size()) {
            const int number = connection->number;
            QTimer::singleShot(connection->chunkIntervalMs, this, [this, number] {
                for (const auto& c : m_open) {
                    if (c->number == number) {
                        sendBodyChunk(c.get());
                        return;
                    }
                }
            });
            return;
        }
    }
    connection->pendingBody.clear();
    if (connection->closeWhenDone) {
        socket->flush();
        // Unlike abort(), this lets written data go out before closing. The connection stays busy,
        // so nothing more is answered on it.
        socket->disconnectFromHost();
        return;
    }
    connection->busy = false;
    // A further request may have arrived during the answer, and no new readyRead need follow for
    // it.
    if (!connection->buffer.isEmpty())
        onReadyRead(connection);
}

void HttpTestServer::closeConnection(Connection* connection) {
    const auto it = std::find_if(m_open.begin(), m_open.end(),
                                 [connection](const auto& c) { return c.get() == connection; });
    // Safe to reach twice for the same connection: the second call finds no entry and does
    // nothing.
    if (it == m_open.end())
        return;
    const std::shared_ptr<Connection> keep = *it; // keep it alive until we are done here
    m_open.erase(it);
    if (QTcpSocket* socket = keep->socket) {
        // Must come before abort(), whose disconnected signal would otherwise call this method
        // again. The socket is deleted later because this may be running inside one of its own
        // signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace kelvo::test
