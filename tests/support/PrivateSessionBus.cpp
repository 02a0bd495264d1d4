/*
 * Starts a dbus-daemon on a temporary folder that holds its configuration and service files, and
 * learns the bus address from the daemon's standard output. The constructor does this in one
 * blocking pass and leaves at the first failure with the reason in m_error and m_address still
 * empty, which is what isRunning() tests. Names passed to connect() are kept so that the
 * destructor can close those connections before it stops the daemon.
 */
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace kelvo::test {

QByteArray PrivateSessionBus::configuration(const QString& socketDir, const QString& serviceDir) {
    // A session bus without <standard_session_servicedirs/>: nothing installed on the machine can
    // be activated on it. The policy lets every connection own and call any name, as a session
    // bus does.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:tmpdir=" +
           QFile::encodeName(socketDir) +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" +
           QFile::encodeName(serviceDir) +
           "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

PrivateSessionBus::PrivateSessionBus() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus: %1").arg(m_dir.errorString());
        return;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("services"));
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // Writes are buffered, so a full disk may show up only at the flush; the file has to be
    // complete before the daemon reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(m_dir.path(), serviceDirectory())) < 0 ||
        !file.flush()) {
        m_error = QStringLiteral("the bus configuration %1 could not be written: %2")
                      .arg(config, file.errorString());
        return;
    }
    file.close();
    // With --nofork the daemon stays the direct child of m_daemon, so state() and terminate() act
    // on the bus itself. Descriptor 1 is the standard output read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon could not be started: %1").arg(m_daemon.errorString());
        return;
    }
    // The daemon prints its address once it listens.
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // Waits for the newline, since the address may arrive in pieces. A daemon that exits early
    // ends the loop without using up the five seconds.
    while (!output.contains('\n') && timer.elapsed() < 5000 && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(100);
        output += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: %1")
                      .arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
}

// A daemon that ignores terminate() for three seconds is killed. It is gone before the members are
// destroyed, when m_dir removes the folder it used.
PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(1000);
        }
    }
}

QString PrivateSessionBus::serviceDirectory() const {
    return m_dir.filePath(QStringLiteral("services"));
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    // Qt keeps connections by name for the whole process, so each simulated process needs a name
    // of its own.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace kelvo::test
