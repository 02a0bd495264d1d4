#include "App/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {
const QByteArray openMessage = QByteArrayLiteral("open\n");
constexpr int connectTimeoutMs = 500;
constexpr int retryIntervalMs = 100;
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::defaultName(QString* refusal) {
    const QString socketName = QStringLiteral("com.brisklander.kelvo.socket");
    // The user's runtime folder is private to the user, so no one else can take the name first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(socketName);
    // The shared temporary folder: anyone may create names there, so the lock and the socket go into
    // a folder of our own. A folder someone else made (or one others could write into) may hold
    // their lock and socket, which would make this launch hand over to them.
    const uid_t uid = ::getuid();
    const QString folder =
        QDir::temp().filePath(QStringLiteral("voxtrel-%1").arg(static_cast<qulonglong>(uid)));
    const QByteArray path = QFile::encodeName(folder);
    auto refuse = [&](const QString& why) {
        if (refusal)
            *refusal = QStringLiteral("%1 — Voxtrel keeps its single-instance lock there because "
                                      "XDG_RUNTIME_DIR is not set. Remove that folder, or log in through "
                                      "a session that sets XDG_RUNTIME_DIR, and start Voxtrel again.")
                           .arg(why);
        return QString();
    };
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("Couldn’t create %1: %2")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return refuse(
            QStringLiteral("Couldn’t read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("%1 is not a folder").arg(folder));
    if (info.st_uid != uid)
        return refuse(QStringLiteral("%1 belongs to another user").arg(folder));
    if ((info.st_mode & 0077) != 0)
        return refuse(QStringLiteral("%1 can be opened by other users (mode %2, it must be 0700)")
                          .arg(folder)
                          .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return QDir(folder).filePath(socketName);
}

QString SingleInstance::lockFilePath(const QString& name) {
    // A bare socket name lives in the temporary folder, as QLocalServer puts it there.
    const QString path = name.contains(QLatin1Char('/')) ? name : QDir::temp().filePath(name);
    return path + QStringLiteral(".lock");
}

bool SingleInstance::askRunningInstance(int timeoutMs) {
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (!probe.waitForConnected(timeoutMs))
        return false;
    probe.write(openMessage);
    probe.waitForBytesWritten(connectTimeoutMs);
    probe.disconnectFromServer();
    return true;
}

bool SingleInstance::claim(int waitMs) {
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_name));
    // The lock lives as long as this process; it is stale only when its process is gone.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (m_lock->tryLock(0))
            return listen(true);
        if (m_lock->error() != QLockFile::LockFailedError) {
            qWarning("Voxtrel: could not create the single-instance lock %s (error %d) — a second launch "
                     "may start a second copy.",
                     qPrintable(lockFilePath(m_name)), static_cast<int>(m_lock->error()));
            m_lock.reset();
            return listen(false);
        }
        // Another live process holds the lock: it is running, or still starting and about to listen.
        if (askRunningInstance(connectTimeoutMs)) {
            m_lock.reset();
            return false;
        }
        if (deadline.hasExpired()) {
            qWarning("Voxtrel: another copy is running but does not answer on %s; not starting a second one.",
                     qPrintable(m_name));
            m_lock.reset();
            return false;
        }
        QThread::msleep(retryIntervalMs);
    }
}

bool SingleInstance::listen(bool locked) {
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket file left there belongs to a run that has ended.
    if (locked)
        QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) {
        qWarning("Voxtrel: could not listen on the single-instance socket %s: %s — a second launch "
                 "will not be able to reach this one.",
                 qPrintable(m_name), qPrintable(m_server->errorString()));
        return true;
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

void SingleInstance::release() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

} // namespace kelvo
