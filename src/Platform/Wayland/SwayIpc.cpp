/*
 * Finds the process that has the focus in sway by one blocking exchange over a Unix socket. The
 * request is framed with a fixed header, the answer's header is checked before its payload is
 * read, and the JSON tree that comes back is searched for the focused node. Connecting, sending
 * and reading all draw on a single timer, so the time-out bounds the whole exchange and not each
 * step. Every failure ends as an empty optional, so a caller cannot tell a lost connection from a
 * tree without a focused window.
 */
#include "Platform/Wayland/SwayIpc.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicSize = 6;
// 14 bytes: 6 of magic without its terminating zero, then two 4-byte integers.
constexpr qsizetype kHeaderSize = kMagicSize + 8;
constexpr quint32 kGetTree = 4;
constexpr qsizetype kLargestAnswer = 64 * 1024 * 1024;

// Waits for the descriptor to be ready for `events` within what is left of the time-out.
bool ready(int fd, short events, const QElapsedTimer& timer, int timeoutMs) {
    // What remains of the shared budget: with a 250 ms limit and 180 ms gone, poll may wait 70 ms.
    const int left = timeoutMs - int(timer.elapsed());
    if (left <= 0)
        return false;
    pollfd p{fd, events, 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, left);
    } while (n < 0 && errno == EINTR);
    return n == 1 && (p.revents & events);
}

// A stream socket may hand over an answer in pieces, so this loops until `size` bytes are in. End
// of stream before that is a failure; a size of 0 succeeds without reading.
bool readExactly(int fd, char* into, qsizetype size, const QElapsedTimer& timer, int timeoutMs) {
    qsizetype got = 0;
    while (got < size) {
        if (!ready(fd, POLLIN, timer, timeoutMs))
            return false;
        const ssize_t n = ::read(fd, into + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

// Depth-first search. A focused node without a positive pid yields nothing, just like a subtree
// without focus, so the caller goes on to the next sibling.
std::optional<qint64> focusedIn(const QJsonObject& node) {
    if (node.value(QStringLiteral("focused")).toBool()) {
        const qint64 pid = node.value(QStringLiteral("pid")).toInteger();
        return pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
    }
    // Floating windows sit in an array of their own. A missing key reads as an empty array, which
    // ends the recursion at a leaf.
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            if (const auto pid = focusedIn(child.toObject()))
                return pid;
    return std::nullopt;
}

} // namespace

SwayIpc::SwayIpc(QString socketPath, int timeoutMs)
    : m_socketPath(std::move(socketPath)), m_timeoutMs(timeoutMs) {}

std::optional<qint64> SwayIpc::focusedProcessID() const {
    const auto tree = request(kGetTree, {});
    return tree ? focusedProcessIDInTree(*tree) : std::nullopt;
}

std::optional<qint64> SwayIpc::focusedProcessIDInTree(const QByteArray& treeJson) {
    const QJsonDocument document = QJsonDocument::fromJson(treeJson);
    return document.isObject() ? focusedIn(document.object()) : std::nullopt;
}

std::optional<QByteArray> SwayIpc::request(quint32 type, const QByteArray& payload) const {
    const QByteArray path = m_socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict bound leaves room for the terminating zero, which the zero-initialised address
    // already holds.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Non-blocking, so that only poll ever waits and the time-out holds.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QElapsedTimer timer;
    timer.start();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        (errno != EINPROGRESS || !ready(fd, POLLOUT, timer, m_timeoutMs)))
        return std::nullopt;

    // Header: the magic string, the payload's length and the message type, in host byte order.
    QByteArray message(kMagic, kMagicSize);
    const quint32 length = quint32(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!ready(fd, POLLOUT, timer, m_timeoutMs))
            return std::nullopt;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // app.
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        sent += n;
    }

    char header[kHeaderSize];
    if (!readExactly(fd, header, kHeaderSize, timer, m_timeoutMs) ||
        std::memcmp(header, kMagic, kMagicSize) != 0)
        return std::nullopt;
    quint32 answerLength = 0;
    quint32 answerType = 0;
    std::memcpy(&answerLength, header + kMagicSize, 4);
    std::memcpy(&answerType, header + kMagicSize + 4, 4);
    // The length comes from the peer, so it is checked before the buffer is allocated.
    if (answerType != type || qsizetype(answerLength) > kLargestAnswer)
        return std::nullopt;
    QByteArray answer(qsizetype(answerLength), Qt::Uninitialized);
    if (!readExactly(fd, answer.data(), answer.size(), timer, m_timeoutMs))
        return std::nullopt;
    return answer;
}

} // namespace kelvo
