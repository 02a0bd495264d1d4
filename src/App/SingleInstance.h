#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kelvo {

// Keeps one Voxtrel per user session. The first process listens on a local socket that only the
// same user can reach; a later launch connects, asks it to open its window, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user: in the user's runtime folder ($XDG_RUNTIME_DIR), else a name
    // carrying the user id in the system's temporary folder.
    static QString defaultName();

    // True when this process is now the only instance. False when another one answered; it has
    // then been asked to open its window.
    bool claim();

signals:
    // Another launch asked this instance to show itself.
    void openRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace kelvo
