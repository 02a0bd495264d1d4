#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kelvo::test {

// A session bus of the test's own: a `dbus-daemon` started on construction and stopped (by its
// process) on destruction, so fake portals and the app's bus names never meet the developer's
// desktop. The bus has a configuration of its own: it activates only the services whose files a
// test puts into serviceDirectory(), never the ones installed on the machine — otherwise a name
// such as org.freedesktop.portal.Desktop would start the real portal wherever xdg-desktop-portal
// is installed, and a keyring daemon would be activated behind the test's back. Needs a
// QCoreApplication.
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
    // The only folder the bus reads D-Bus service files from (empty at the start). The bus reads
    // it when a name is first asked for, so files written before that are activatable.
    QString serviceDirectory() const;

    // A new connection to this bus under the given Qt connection name (one per simulated process).
    QDBusConnection connect(const QString& name);

    // The bus configuration written for a bus listening in `socketDir` that activates services
    // from `serviceDir` only.
    static QByteArray configuration(const QString& socketDir, const QString& serviceDir);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace kelvo::test
