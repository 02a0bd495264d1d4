/*
 * Implements the fake portal's D-Bus side and the controls a test uses to steer it. Calls are
 * served on the portal's own thread: each returns a request path at once, and the outcome follows
 * as a Response signal on that path. CreateSession ties a session path to a component, and the
 * later calls find their shortcuts through that link, which goes when the session closes while the
 * component stays. The test's thread reads and changes the same records, so they are guarded by
 * one mutex.
 */
#include "FakeGlobalShortcutsPortal.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace kelvo::test {

// org.freedesktop.host.portal.Registry beside the portal: remembers the app id a caller registers.
class FakeHostRegistry : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")
public:
    // Being a child of the portal is what gets the adaptor exported with it, moved to its thread,
    // and deleted by its destructor.
    explicit FakeHostRegistry(FakeGlobalShortcutsPortal* portal)
        : QDBusAbstractAdaptor(portal), m_portal(portal) {}
public slots:
    // The call context belongs to the portal object, not to the adaptor, so the sender is read
    // from there. CreateSession later looks up the app id under the same bus name, so an app must
    // register on the connection it opens sessions with.
    void Register(const QString& appId, const QVariantMap&) {
        m_portal->registerApp(m_portal->message().service(), appId);
    }

private:
    FakeGlobalShortcutsPortal* m_portal;
};

// The session object the portal makes for each CreateSession; the client closes it.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    FakePortalSession(FakeGlobalShortcutsPortal& portal, QString path)
        : QObject(&portal), m_portal(portal), m_path(std::move(path)) {}
public slots:
    // Unregistering frees the path, so a new session may use the same token again. The object is
    // still running its own slot here, hence deleteLater() instead of a direct delete.
    Q_SCRIPTABLE void Close() {
        m_portal.sessionClosed(m_path);
        m_portal.m_bus.unregisterObject(m_path);
        deleteLater();
    }

private:
    FakeGlobalShortcutsPortal& m_portal;
    QString m_path;
};

// The order matters: the D-Bus types must be known before slots that use them are exported, and
// the adaptor must exist before the move and the export. The bus name is taken last, so a client
// that sees it finds the object already in place. If a step fails, the ones after it are skipped
// and m_serving stays false.
FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(const QString& address, const QString& connectionName)
    : m_connectionName(connectionName), m_bus(QDBusConnection::connectToBus(address, connectionName)) {
    PortalShortcut::registerDBusTypes();
    new FakeHostRegistry(this);
    m_thread.start();
    moveToThread(&m_thread);
    m_serving =
        m_bus.isConnected() &&
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAdaptors) &&
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal() {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    // The registry adaptor and the sessions go in the thread they live in, while the connection
    // still knows them.
    QMetaObject::invokeMethod(
        this, [this] { qDeleteAll(children()); }, Qt::BlockingQueuedConnection);
    // Quitting has to come after the blocking call above, which needs a running event loop to
    // return. The wait then ensures that the thread has ended before its QThread member is
    // destroyed.
    m_thread.quit();
    m_thread.wait();
    // Qt hands back an existing connection when a name is reused, whatever the address, so the
    // name must be released before another portal connects under it on a new bus.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// Turns the caller's unique bus name into a legal object path element: ":1.42" loses its colon and
// becomes "1_42". It works only while a D-Bus call is being handled, because message() refers to
// that call.
QString FakeGlobalShortcutsPortal::senderPathElement() const {
    QString sender = message().service();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// A client can work out this path from its own bus name and token, and so listen for the Response
// before it makes the call.
QString FakeGlobalShortcutsPortal::requestPath(const QString& token) const {
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPathElement(), token);
}

// Code 0 means success, 1 that the user refused, and 2 any other failure. The arguments are copied
// into the timer, so the response shows the state at the time of the call. It takes no lock, so
// callers may hold m_mutex.
void FakeGlobalShortcutsPortal::respondLater(const QString& path, uint code, const QVariantMap& results) {
    // After the method's own reply, as the real portal does.
    QTimer::singleShot(10, this, [this, path, code, results] {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
    });
}

void FakeGlobalShortcutsPortal::registerApp(const QString& sender, const QString& appId) {
    QMutexLocker lock(&m_mutex);
    m_appIds.insert(sender, appId);
}

// The mutex is not recursive, so locking it here would deadlock the callers that already hold it.
// An unknown component gives an empty list.
QList<PortalShortcut> FakeGlobalShortcutsPortal::reported(const QString& component) const {
    QList<PortalShortcut> list;
    for (const Trigger& shortcut : m_components.value(component))
        list << PortalShortcut{shortcut.id,
                               {{QStringLiteral("description"), shortcut.description},
                                {QStringLiteral("trigger_description"), shortcut.trigger}}};
    return list;
}

QDBusObjectPath FakeGlobalShortcutsPortal::CreateSession(const QVariantMap& options) {
    const QString request = requestPath(options.value(QStringLiteral("handle_token")).toString());
    const QString token = options.value(QStringLiteral("session_handle_token")).toString();
    const QString session =
        QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(senderPathElement(), token);
    auto* sessionObject = new FakePortalSession(*this, session);
    // closeLatestSession() finds the object among the children by this name.
    sessionObject->setObjectName(session);
    if (!m_bus.registerObject(session, sessionObject, QDBusConnection::ExportScriptableSlots)) {
        delete sessionObject;
        // A session of that name is still open.
        respondLater(request, 2, {});
        return QDBusObjectPath(request);
    }
    // Locked only after the duplicate check, so a refused session changes neither the latest
    // session nor the recorded tokens.
    QMutexLocker lock(&m_mutex);
    m_latestSession = session;
    m_tokens << token;
    // A caller that registered no app id gets a component named by the token alone. Reusing the
    // same app id and token in a later session leads back to the same component and its shortcuts.
    const QString component = m_appIds.value(message().service()) + token;
    m_sessionComponents.insert(session, component);
    QVariantMap results{{QStringLiteral("session_handle"), session}};
    if (m_plasma5) {
        // Registers what CreateSession names, keeping keys the component already has.
        QList<Trigger>& known = m_components[component];
        for (const PortalShortcut& shortcut :
             PortalShortcut::listFrom(options.value(QStringLiteral("shortcuts")))) {
            // For a new id, a trigger set through assignTrigger() wins over the preferred one. An
            // id already in the component keeps its old trigger, whatever the caller now prefers.
            if (std::none_of(known.cbegin(), known.cend(),
                             [&](const Trigger& t) { return t.id == shortcut.id; }))
                known << Trigger{
                    shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString(),
                    m_assigned.value(
                        shortcut.id,
                        shortcut.properties.value(QStringLiteral("preferred_trigger")).toString())};
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(reported(component)));
    }
    respondLater(request, 0, results);
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeGlobalShortcutsPortal::BindShortcuts(const QDBusObjectPath& session,
                                                         const QList<kelvo::PortalShortcut>& shortcuts,
                                                         const QString&, const QVariantMap& options) {
    const QString request = requestPath(options.value(QStringLiteral("handle_token")).toString());
    QMutexLocker lock(&m_mutex);
    // Recorded before any decision, so binds() also lists refused calls and those made in Plasma 5
    // mode.
    m_binds << Bind{session.path(), shortcuts};
    const QString component = m_sessionComponents.value(session.path());
    // In this mode nothing is added: the answer succeeds but reports only what CreateSession
    // registered. A pending refusal is not used up either.
    if (m_plasma5) {
        ++m_settingsOpened;
        respondLater(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(reported(component))}});
        return QDBusObjectPath(request);
    }
    QList<Trigger>& known = m_components[component];
    QList<Trigger> fresh;
    for (const PortalShortcut& shortcut : shortcuts) {
        if (std::none_of(known.cbegin(), known.cend(), [&](const Trigger& t) { return t.id == shortcut.id; }))
            fresh << Trigger{
                shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString(),
                m_assigned.value(shortcut.id,
                                 shortcut.properties.value(QStringLiteral("preferred_trigger")).toString())};
    }
    // The dialog counts even if the user then says no. Binding one new id with a refusal pending
    // gives one dialog and code 1; binding it again gives a second dialog and code 0; a third time
    // it is known, and the count stays at two.
    if (!fresh.isEmpty())
        ++m_dialogs;
    if (m_refuseNext) {
        m_refuseNext = false;
        respondLater(request, 1, {});
        return QDBusObjectPath(request);
    }
    // Added only past the refusal, so refused shortcuts remain new. The response then lists the
    // whole component, including shortcuts bound in earlier sessions.
    known << fresh;
    respondLater(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(reported(component))}});
    return QDBusObjectPath(request);
}

QDBusObjectPath FakeGlobalShortcutsPortal::ListShortcuts(const QDBusObjectPath& session,
                                                         const QVariantMap& options) {
    const QString request = requestPath(options.value(QStringLiteral("handle_token")).toString());
    QMutexLocker lock(&m_mutex);
    // Closing a session removes its entry, so listing through a closed session fails even though
    // its component still exists.
    if (!m_sessionComponents.contains(session.path())) {
        respondLater(request, 2, {});
        return QDBusObjectPath(request);
    }
    respondLater(request, 0,
                 {{QStringLiteral("shortcuts"),
                   QVariant::fromValue(reported(m_sessionComponents.value(session.path())))}});
    return QDBusObjectPath(request);
}

void FakeGlobalShortcutsPortal::setPlasma5(bool plasma5) {
    QMutexLocker lock(&m_mutex);
    m_plasma5 = plasma5;
}

// The work is queued to the portal's thread, so a test must wait for the signal before it relies
// on the new trigger. An id the component lacks changes nothing, but the signal is still sent.
void FakeGlobalShortcutsPortal::changeTrigger(const QString& id, const QString& description) {
    QMetaObject::invokeMethod(this, [this, id, description] {
        QMutexLocker lock(&m_mutex);
        const QString component = m_sessionComponents.value(m_latestSession);
        for (Trigger& shortcut : m_components[component])
            if (shortcut.id == id)
                shortcut.trigger = description;
        QDBusMessage changed = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("ShortcutsChanged"));
        changed << QVariant::fromValue(QDBusObjectPath(m_latestSession))
                << QVariant::fromValue(reported(component));
        m_bus.send(changed);
    });
}

// Runs in the portal's thread, where the session objects live.
void FakeGlobalShortcutsPortal::closeLatestSession() {
    QMetaObject::invokeMethod(this, [this] {
        // latestSession() takes the mutex itself, so it must be called before the lock below.
        const QString session = latestSession();
        QDBusMessage closed = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        closed << QVariantMap();
        m_bus.unregisterObject(session);
        for (QObject* child : children())
            if (child->objectName() == session)
                child->deleteLater();
        {
            QMutexLocker lock(&m_mutex);
            m_closed << session;
            m_sessionComponents.remove(session);
        }
        // Sent last, so a client that reacts to it finds the path free and the session already
        // recorded as closed.
        m_bus.send(closed);
    });
}

// A component without shortcuts does not appear, because its key is created only when an id is
// added.
QHash<QString, QStringList> FakeGlobalShortcutsPortal::components() const {
    QMutexLocker lock(&m_mutex);
    QHash<QString, QStringList> ids;
    for (auto it = m_components.cbegin(); it != m_components.cend(); ++it)
        for (const Trigger& shortcut : it.value())
            ids[it.key()] << shortcut.id;
    return ids;
}

int FakeGlobalShortcutsPortal::dialogs() const {
    QMutexLocker lock(&m_mutex);
    return m_dialogs;
}

int FakeGlobalShortcutsPortal::settingsOpened() const {
    QMutexLocker lock(&m_mutex);
    return m_settingsOpened;
}

// Holds one entry per sender in no fixed order, so an app registered from two connections is
// listed twice.
QStringList FakeGlobalShortcutsPortal::registeredAppIds() const {
    QMutexLocker lock(&m_mutex);
    return m_appIds.values();
}

QStringList FakeGlobalShortcutsPortal::sessionTokens() const {
    QMutexLocker lock(&m_mutex);
    return m_tokens;
}

// Stays pending until a BindShortcuts call outside Plasma 5 mode uses it up.
void FakeGlobalShortcutsPortal::refuseNextBind() {
    QMutexLocker lock(&m_mutex);
    m_refuseNext = true;
}

// Takes effect only when the id is first added to a component; changeTrigger() is the way to alter
// one already there.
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

// Sends straight from the caller's thread, unlike changeTrigger(), so a signal sent right after
// that call may overtake ShortcutsChanged. Nothing checks that the id is bound or the latest
// session still open; that is up to the test.
void FakeGlobalShortcutsPortal::sendShortcutSignal(const QString& name, const QString& id) {
    QDBusMessage message =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
    message << QVariant::fromValue(QDBusObjectPath(latestSession())) << id << qulonglong(1234)
            << QVariantMap();
    m_bus.send(message);
}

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

// Reached when the client closes its session. The component is left alone, so a later session with
// the same name finds its shortcuts without a new dialog.
void FakeGlobalShortcutsPortal::sessionClosed(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_closed << path;
    m_sessionComponents.remove(path);
}

} // namespace kelvo::test

#include "FakeGlobalShortcutsPortal.moc"
