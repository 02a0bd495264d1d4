#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace kelvo {

// Keeps one Voxtrel per user session. The first process takes a lock file beside a local socket
// that only the same user can reach, and listens on the socket; a later launch finds the lock
// taken, connects, asks the running one to open its window, and exits. The lock decides races:
// of two launches started together exactly one wins, and a socket another live process listens on
// is never removed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user: in the user's runtime folder ($XDG_RUNTIME_DIR), else in a folder
    // "voxtrel-<uid>" of the system's temporary folder that is created private (0700) and used only
    // while it is still a real folder owned by this user that no one else can enter. Empty when
    // there is no such place; `refusal` then says why and what to do.
    static QString defaultName(QString* refusal = nullptr);
    // The lock file that goes with the socket `name`.
    static QString lockFilePath(const QString& name);

    // True when this process is now the only instance. False when another one holds the lock; it
    // has then been asked to open its window (when it answered within `waitMs`; a launch that holds
    // the lock may still be starting up).
    bool claim(int waitMs = 5000);

    // Stops answering and lets go of the lock, so that a launch made while this process shuts down
    // starts a fresh instance instead of talking to one that is going away.
    void release();

signals:
    // Another launch asked this instance to show itself.
    void openRequested();

private:
    bool askRunningInstance(int timeoutMs);
    // `locked`: this process holds the lock, so a socket file already there is left over.
    bool listen(bool locked);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kelvo
