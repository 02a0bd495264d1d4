#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace kelvo::test {

// A session bus of the test's own: a `dbus-daemon --session` started on construction and stopped
// (by its process) on destruction, so fake portals and the app's bus names never meet the
// developer's desktop. Needs a QCoreApplication.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when the daemon could not be started; error() then says why.
    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& error() const { return m_error; }
    // The address to put in DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }

    // A new connection to this bus under the given Qt connection name (one per simulated process).
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace kelvo::test
