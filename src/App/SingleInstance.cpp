#include "App/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace kelvo {

namespace {
const QByteArray openMessage = QByteArrayLiteral("open\n");
constexpr int connectTimeoutMs = 500;
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    // The user's runtime folder is private to the user, so no one else can take the name first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("com.brisklander.kelvo.socket"));
    return QStringLiteral("com.brisklander.kelvo-%1").arg(static_cast<qulonglong>(::getuid()));
}

bool SingleInstance::claim() {
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(connectTimeoutMs)) {
            probe.write(openMessage);
            probe.waitForBytesWritten(connectTimeoutMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered, so the socket file is left over from a crashed run.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qWarning("Voxtrel: could not listen on the single-instance socket %s: %s — a second launch "
                     "will start a second copy.",
                     qPrintable(m_name), qPrintable(m_server->errorString()));
            return true;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one known request is acted on; anything else is ignored.
                if (socket->readAll().startsWith(openMessage.trimmed()))
                    emit openRequested();
            });
        }
    });
    return true;
}

} // namespace kelvo
