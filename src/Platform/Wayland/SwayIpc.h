#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvo {

// A few questions to sway over its IPC socket ($SWAYSOCK): short synchronous requests on a
// connection of their own, bounded by a time-out so a stuck compositor cannot hold the caller.
class SwayIpc {
public:
    explicit SwayIpc(QString socketPath, int timeoutMs = 250);

    // The process id sway reports for the focused window (native or XWayland); nothing when no
    // window has the focus or sway cannot be asked.
    std::optional<qint64> focusedProcessID() const;

    // The pid of the focused node in a GET_TREE answer.
    static std::optional<qint64> focusedProcessIDInTree(const QByteArray& treeJson);

private:
    // Sends one message of `type` and returns the answer's payload; nothing on any failure.
    std::optional<QByteArray> request(quint32 type, const QByteArray& payload) const;

    QString m_socketPath;
    int m_timeoutMs;
};

} // namespace kelvo
