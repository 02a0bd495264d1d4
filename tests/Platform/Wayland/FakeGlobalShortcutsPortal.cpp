/*
 * Plays the GlobalShortcuts portal on a given D-Bus, so that a client can be tested without a
 * desktop. Incoming calls run on the object's own thread: CreateSession and BindShortcuts return a
 * request path at once, and the outcome follows as a Response signal on that path. A test steers
 * it from another thread by refusing a bind, assigning triggers or sending activations, and reads
 * back what the client did. A mutex guards the state both threads touch.
 */
#include "FakeGlobalShortcutsPortal.h"

#include <QDBusMessage>
#include <QMetaObject>
#include <QTimer>

namespace kelvo::test {

// The session object the portal makes for each CreateSession; the client closes it.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    // Holds the portal by reference, so the portal must outlive it.
    FakePortalSession(FakeGlobalShortcutsPortal& portal, QString path)
        : m_portal(portal), m_path(std::move(path)) {}
public slots:
    Q_SCRIPTABLE void Close() {
        m_portal.sessionClosed(m_path);
        m_portal.m_bus.unregisterObject(m_path);
        // Deletion is deferred because this slot is still running on the object.
        deleteLater();
    }

private:
    FakeGlobalShortcutsPortal& m_portal;
    QString m_path;
};

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(const QString& address, const QString& connectionName)
    : m_connectionName(connectionName), m_bus(QDBusConnection::connectToBus(address, connectionName)) {
    // Qt has to know how to marshal the shortcut type before a call carrying it can be delivered.
    PortalShortcut::registerDBusTypes();
    m_thread.start();
    // Done before the object is registered, so that D-Bus calls are delivered on this thread. A
    // test that blocks waiting for a reply then does not block the portal as well.
    moveToThread(&m_thread);
    // The object is exported before the service name is taken, so a client that sees the name
    // appear finds the object there. Any failing step leaves m_serving false.
    m_serving =
        m_bus.isConnected() &&
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties) &&
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal() {
    // The name goes first so that clients see the portal leave, then the connection; the thread is
    // ended last, and waited for because a running QThread must not be destroyed.
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

// Builds the path from the caller's unique bus name and its token: ":1.42" with "abc" ends in
// request/1_42/abc. A client can work this out beforehand and listen before it calls. message() is
// meaningful only during a D-Bus call, so this belongs in the exported methods.
QString FakeGlobalShortcutsPortal::requestPath(const QString& token) const {
    QString sender = message().service();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void FakeGlobalShortcutsPortal::respondLater(const QString& path, uint code, const QVariantMap& results) {
    // After the method's own reply, as the real portal does.
    QTimer::singleShot(10, this, [this, path, code, results] {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
    });
}

QDBusObjectPath FakeGlobalShortcutsPortal::CreateSession(const QVariantMap& options) {
    const QString request = requestPath(options.value(QStringLiteral("handle_token")).toString());
    QString sender = message().service();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString session =
        QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
            .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
    // The session object takes itself off the bus and deletes itself when the client calls
    // Close().
    m_bus.registerObject(session, new FakePortalSession(*this, session),
                         QDBusConnection::ExportScriptableSlots);
    {
        // Stored before the response is sent, so latestSession() is already right when the client
        // learns its session.
        QMutexLocker lock(&m_mutex);
        m_latestSession = session;
    }
    respondLater(request, 0, {{QStringLiteral("session_handle"), session}});
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeGlobalShortcutsPortal::BindShortcuts(const QDBusObjectPath& session,
                                                         const QList<kelvo::PortalShortcut>& shortcuts,
                                                         const QString&, const QVariantMap& options) {
    const QString request = requestPath(options.value(QStringLiteral("handle_token")).toString());
    // Held to the end of the method, which is harmless as respondLater only starts a timer.
    QMutexLocker lock(&m_mutex);
    m_binds << Bind{session.path(), shortcuts};
    // Refuses one bind only, as the flag is cleared here. The refused call has already been added
    // to m_binds.
    if (m_refuseNext) {
        m_refuseNext = false;
        respondLater(request, 1, {});
        return QDBusObjectPath(request);
    }
    QList<PortalShortcut> bound;
    for (const PortalShortcut& shortcut : shortcuts) {
        // An assigned trigger wins over the preferred one: with "F5" assigned to an id, the client
        // is told "F5" whatever it asked for. With neither, the text is empty.
        const QString description = m_assigned.value(
            shortcut.id, shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
        bound << PortalShortcut{
            shortcut.id,
            {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
             {QStringLiteral("trigger_description"), description}}};
    }
    respondLater(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    return QDBusObjectPath(request);
}

void FakeGlobalShortcutsPortal::refuseNextBind() {
    QMutexLocker lock(&m_mutex);
    m_refuseNext = true;
}

// Applies from the next bind on and stays until the same id is assigned again.
void FakeGlobalShortcutsPortal::assignTrigger(const QString& id, const QString& description) {
    QMutexLocker lock(&m_mutex);
    m_assigned.insert(id, description);
}

void FakeGlobalShortcutsPortal::activate(const QString& id) {
    sendShortcutSignal(QStringLiteral("Activated"), id);
}

void FakeGlobalShortcutsPortal::deactivate(const QString& id) {
    sendShortcutSignal(QStringLiteral("Deactivated"), id);
}

// Addressed to the session created last, so a session has to exist before a test activates
// anything.
void FakeGlobalShortcutsPortal::sendShortcutSignal(const QString& name, const QString& id) {
    QDBusMessage message =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
    message << QVariant::fromValue(QDBusObjectPath(latestSession())) << id << qulonglong(1234)
            << QVariantMap();
    m_bus.send(message);
}

// Returns a copy made under the lock, so a test can go through it while the portal records more
// binds.
QList<FakeGlobalShortcutsPortal::Bind> FakeGlobalShortcutsPortal::binds() const {
    QMutexLocker lock(&m_mutex);
    return m_binds;
}

QStringList FakeGlobalShortcutsPortal::closedSessions() const {
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

QString FakeGlobalShortcutsPortal::latestSession() const {
    QMutexLocker lock(&m_mutex);
    return m_latestSession;
}

// Called from the session's Close() on the portal's thread. m_latestSession keeps its value even
// when that session is the one closed.
void FakeGlobalShortcutsPortal::sessionClosed(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_closed << path;
}

} // namespace kelvo::test

#include "FakeGlobalShortcutsPortal.moc"
