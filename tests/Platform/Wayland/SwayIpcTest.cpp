// sway's IPC: the focused window's process found in the tree, asked over a real socket of a
// stand-in that speaks the protocol, and a silent one that only costs the time-out.
#include "Platform/Wayland/SwayIpc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace kelvo {
namespace {

const QByteArray tree = R"({"id":1,"type":"root","focused":false,"nodes":[
  {"id":3,"type":"output","nodes":[{"id":4,"type":"workspace","nodes":[
    {"id":5,"type":"con","app_id":"notes","pid":4242,"focused":false,"nodes":[]},
    {"id":6,"type":"con","app_id":null,"pid":777,"focused":false,"nodes":[]}],
   "floating_nodes":[{"id":7,"type":"floating_con","app_id":"notes","pid":5151,"focused":true,"nodes":[]}]}]}]})";

TEST(SwayIpcTest, FindsTheFocusedWindowsProcessInTheTree) {
    EXPECT_EQ(SwayIpc::focusedProcessIDInTree(tree), 5151);
    QByteArray unfocused = tree;
    unfocused.replace(R"("pid":5151,"focused":true)", R"("pid":5151,"focused":false)");
    EXPECT_EQ(SwayIpc::focusedProcessIDInTree(unfocused), std::nullopt);
    EXPECT_EQ(SwayIpc::focusedProcessIDInTree("not json"), std::nullopt);
}

// A listening socket at `path`.
int listenAt(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

TEST(SwayIpcTest, AsksOverTheSocketAndGivesUpOnASilentCompositor) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sway-ipc.sock"));
    const int server = listenAt(path);
    ASSERT_GE(server, 0);
    quint32 askedType = 0;
    std::thread sway([&] {
        const int client = ::accept(server, nullptr, nullptr);
        char header[14];
        if (::recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
            std::memcpy(&askedType, header + 10, 4);
            QByteArray answer("i3-ipc", 6);
            const quint32 length = quint32(tree.size());
            answer.append(reinterpret_cast<const char*>(&length), 4);
            answer.append(header + 10, 4);
            answer.append(tree);
            (void)!::write(client, answer.constData(), size_t(answer.size()));
        }
        ::close(client);
    });
    EXPECT_EQ(SwayIpc(path).focusedProcessID(), 5151);
    sway.join();
    EXPECT_EQ(askedType, 4u); // GET_TREE

    // A compositor that takes the connection and never answers: the request gives up at its
    // time-out (without one this would never return).
    std::thread silent([&] {
        const int client = ::accept(server, nullptr, nullptr);
        char buffer[64];
        while (::read(client, buffer, sizeof buffer) > 0) {
        }
        ::close(client);
    });
    EXPECT_EQ(SwayIpc(path, 200).focusedProcessID(), std::nullopt);
    silent.join();
    ::close(server);
    EXPECT_EQ(SwayIpc(dir.filePath(QStringLiteral("gone.sock"))).focusedProcessID(), std::nullopt);
}

} // namespace
} // namespace kelvo
