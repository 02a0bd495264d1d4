/*
 * Runs a separate dbus-daemon for a test and hands out named connections to it. The constructor
 * blocks until the daemon has printed its address or has failed, and an empty address is what
 * marks failure afterwards. Connection names are remembered so that the destructor can drop them
 * before it stops the daemon.
 */
#include "support/PrivateSessionBus.h"

#include <QElapsedTimer>

namespace kelvo::test {

PrivateSessionBus::PrivateSessionBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon could not be started: %1").arg(m_daemon.errorString());
        return;
    }
    // The daemon prints its address once it listens.
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // Output can arrive in fragments, so only a newline proves the address complete. A daemon that
    // exits early ends the wait before the five seconds are up.
    while (!output.contains('\n') && timer.elapsed() < 5000 && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(100);
        output += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: %1")
                      .arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Asks politely first, then kills a daemon that ignores the request.
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(1000);
        }
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace kelvo::test
