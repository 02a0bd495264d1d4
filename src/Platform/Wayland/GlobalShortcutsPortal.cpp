/*
 * Drives one session with the desktop's global shortcuts portal over D-Bus and turns its signals
 * into Qt signals. The constructor subscribes to the portal's signals once for the life of the
 * object; bind() then closes the old session, opens a new one, binds the shortcuts and reads back
 * their keys. The session path in m_session ties this together: signals for another path are
 * dropped, and an empty path means nothing is bound. Because bind() is a coroutine, the object may
 * be destroyed or another bind() started at each wait, so it checks for both as it resumes.
 * Triggers reach the map through setTriggers(), which announces real changes only.
 */
#include "Platform/Wayland/GlobalShortcutsPortal.h"

#include "Platform/Wayland/PortalRequest.h"
#include "Platform/Wayland/PortalShortcut.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>

namespace kelvo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Creating a session shows nothing; binding may wait for the user in the desktop's dialog.
constexpr std::chrono::seconds createTimeout{30};
// Limits only the wait for the user's response. The method call before it runs under D-Bus's
// default timeout.
constexpr std::chrono::minutes bindTimeout{5};
constexpr std::chrono::milliseconds closeTimeout{2000};

Q_LOGGING_CATEGORY(lcShortcutsPortal, "com.brisklander.kelvo.portal")

QString objectPathText(const QVariant& value) {
    // A session handle arrives as a string in CreateSession's results but as an object path in the
    // signals, so both are reduced to plain text before they are compared with m_session.
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // Qt can only put a list of PortalShortcut into a message, or read one from it, once its D-Bus
    // types are registered, so this comes before any call.
    PortalShortcut::registerDBusTypes();
    // These three signals come from the portal's common path, not from the session's, so they need
    // no new subscription at each bind; the handlers pick out this session by the first argument.
    // The slots are matched by their text, so renaming one or changing its parameters must be
    // repeated here and in the destructor.
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onDeactivated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(onShortcutsChanged(QDBusMessage)));
    // A portal that exits or restarts takes its sessions along, without a Closed signal.
    m_portalWatcher =
        new QDBusServiceWatcher(portalService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_portalWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &GlobalShortcutsPortal::onPortalOwnerChanged);
}

// Sends Close without waiting for a reply, since a destructor cannot suspend. It has to come
// before forgetSession(), which clears the path the message is addressed to.
GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    if (!m_session.isEmpty())
        m_bus.call(QDBusMessage::createMethodCall(portalService, m_session, sessionInterface,
                                                  QStringLiteral("Close")),
                   QDBus::NoBlock);
    forgetSession();
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Deactivated"), this,
                     SLOT(onDeactivated(QDBusMessage)));
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(onShortcutsChanged(QDBusMessage)));
}

void GlobalShortcutsPortal::askOffered(const QDBusConnection& bus, QObject* context,
                                       std::function<void(bool)> answer, int timeoutMs) {
    if (!bus.isConnected()) {
        // Queued rather than called directly, so the caller never gets its answer before
        // askOffered() has returned, whether or not the bus is connected.
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    // The watcher is a child of `context`, which is also the receiver of the connection, so
    // destroying `context` drops the pending answer together with the watcher.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answer = std::move(answer)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         // The version number itself is not looked at: a reply with a value means
                         // the interface exists. An unknown interface, an absent service and a
                         // timeout all come back as error messages and give false.
                         answer(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty());
                     });
}

// Clears only the local side and sends nothing to the portal; m_triggers keeps its last contents.
// The disconnect needs the path, so it precedes the clear.
void GlobalShortcutsPortal::forgetSession() {
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
}

QCoro::Task<void> GlobalShortcutsPortal::closeSession() {
    if (m_session.isEmpty())
        co_return;
    // Built while m_session still holds the path, because forgetSession() empties it before the
    // message is sent.
    const QDBusMessage close =
        QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close"));
    // Forgetting first means the end of a session closed from here is not reported through
    // sessionClosed(), and isBound() is already false during the wait. No member is used after the
    // wait, so the object may be gone by then. An error or a timeout is ignored, and bind() simply
    // goes on.
    forgetSession();
    // The reply says the portal has let go of the path, which the next session reuses.
    co_await m_bus.asyncCall(close, static_cast<int>(closeTimeout.count()));
}

QCoro::Task<GlobalShortcutsPortal::BindResult> GlobalShortcutsPortal::bind(QList<Shortcut> shortcuts) {
    QPointer<GlobalShortcutsPortal> self(this);
    // Numbers each call so an older one can tell it was overtaken: if the first bind holds 1 and a
    // second raises the member to 2, the first finds 1 != 2 when it resumes and gives up.
    const int generation = ++m_bindGeneration;
    co_await closeSession();
    // Must come before the generation check, which reads a member of an object that may no longer
    // exist.
    if (!self)
        co_return BindResult{};
    if (generation != m_bindGeneration)
        co_return BindResult{Outcome::failed, QStringLiteral("replaced by a newer request")};

    // The shortcuts, with the user's keys as the preferred ones.
    QList<PortalShortcut> list;
    for (const Shortcut& shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        // Without keys the entry is left out altogether, rather than sent as an empty trigger.
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        list << PortalShortcut{shortcut.id, properties};
    }

    // 1. A session: the portal answers on a request object whose path follows from our token.
    // Plasma 5.27 registers the shortcuts given here (and only these); other portals ignore them.
    QString session;
    QList<PortalShortcut> registeredAtCreation;
    {
        // Created before the call because its token travels in the call's options.
        PortalRequest request(m_bus);
        QDBusMessage create = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface,
                                                             QStringLiteral("CreateSession"));
        create << QVariantMap{{QStringLiteral("handle_token"), request.token()},
                              {QStringLiteral("session_handle_token"), QString::fromLatin1(sessionToken)},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(list)}};
        // Two answers follow one another: this reply only says the request was accepted, and the
        // outcome comes later as the request's response.
        const QDBusMessage reply = co_await m_bus.asyncCall(create);
        if (!self)
            co_return BindResult{};
        if (reply.type() != QDBusMessage::ReplyMessage)
            co_return BindResult{Outcome::failed, reply.errorMessage()};
        const auto response = co_await request.response(createTimeout);
        if (!self)
            co_return BindResult{};
        if (!response)
            co_return BindResult{Outcome::failed, QStringLiteral("the desktop did not answer")};
        // Portal response codes: 0 is success, 1 means the user cancelled, and other values mean
        // the request ended some other way.
        if (response->code == 1)
            co_return BindResult{Outcome::refused, {}};
        if (response->code != 0)
            co_return BindResult{Outcome::failed, QStringLiteral("the desktop did not open a session")};
        session = objectPathText(response->results.value(QStringLiteral("session_handle")));
        if (session.isEmpty())
            co_return BindResult{Outcome::failed, QStringLiteral("the desktop gave no session")};
        registeredAtCreation = PortalShortcut::listFrom(response->results.value(QStringLiteral("shortcuts")));
    }
    if (generation != m_bindGeneration) {
        // A newer bind started meanwhile; this session is not needed.
        m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, session, sessionInterface,
                                                       QStringLiteral("Close")));
        co_return BindResult{Outcome::failed, QStringLiteral("replaced by a newer request")};
    }
    // From here on signals carrying this path are accepted and isBound() is true, so each failure
    // below has to close the session again.
    m_session = session;
    m_bus.connect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed(QDBusMessage)));

    // A desktop that registered every shortcut at creation (Plasma 5.27, which says so in its answer)
    // is done: its BindShortcuts binds nothing and opens System Settings instead.
    const bool allRegistered = std::all_of(list.cbegin(), list.cend(), [&](const PortalShortcut& wanted) {
        return std::any_of(registeredAtCreation.cbegin(), registeredAtCreation.cend(),
                           [&](const PortalShortcut& known) { return known.id == wanted.id; });
    });
    // all_of is true for an empty list, so the list is tested for emptiness separately.
    if (!list.isEmpty() && allRegistered) {
        const bool listed = co_await readTriggers();
        if (!self)
            co_return BindResult{};
        // Falls back on the creation answer when the desktop did not list its keys.
        if (!listed)
            setTriggers(QVariant::fromValue(registeredAtCreation));
        co_return BindResult{Outcome::bound, {}};
    }

    // 2. Bind: the desktop may ask the user about shortcuts it does not know yet.
    PortalRequest request(m_bus);
    QDBusMessage bindCall = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface,
                                                           QStringLiteral("BindShortcuts"));
    // The order is fixed by the portal's signature: session, shortcuts, parent window, options.
    bindCall << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(list) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), request.token()}};
    const QDBusMessage reply = co_await m_bus.asyncCall(bindCall);
    if (!self)
        co_return BindResult{};
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_await closeSession();
        co_return BindResult{Outcome::failed, reply.errorMessage()};
    }
    const auto response = co_await request.response(bindTimeout);
    if (!self)
        co_return BindResult{};
    // Stands before the failure branches because m_session may by now belong to the newer bind,
    // and their closeSession() would close that one.
    if (generation != m_bindGeneration)
        co_return BindResult{Outcome::failed, QStringLiteral("replaced by a newer request")};
    if (!response) {
        co_await closeSession();
        co_return BindResult{Outcome::failed, QStringLiteral("the desktop did not answer")};
    }
    if (response->code == 1) {
        co_await closeSession();
        co_return BindResult{Outcome::refused, {}};
    }
    if (response->code != 0) {
        co_await closeSession();
        co_return BindResult{Outcome::failed, QStringLiteral("the desktop ended the request")};
    }
    // 3. The keys: what the desktop has for the session now (Plasma 5.27's bind answer may not say).
    const bool listed = co_await readTriggers();
    if (!self)
        co_return BindResult{};
    if (!listed)
        setTriggers(response->results.value(QStringLiteral("shortcuts")));
    co_return BindResult{Outcome::bound, {}};
}

QCoro::Task<bool> GlobalShortcutsPortal::readTriggers() {
    QPointer<GlobalShortcutsPortal> self(this);
    // Kept as a copy to notice if the session is closed or replaced during the waits.
    const QString session = m_session;
    if (session.isEmpty())
        co_return false;
    PortalRequest request(m_bus);
    QDBusMessage list = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface,
                                                       QStringLiteral("ListShortcuts"));
    list << QVariant::fromValue(QDBusObjectPath(session))
         << QVariantMap{{QStringLiteral("handle_token"), request.token()}};
    const QDBusMessage reply = co_await m_bus.asyncCall(list);
    if (!self || reply.type() != QDBusMessage::ReplyMessage)
        co_return false;
    const auto response = co_await request.response(createTimeout);
    // The key must be present: an empty list is a valid answer that clears the triggers, whereas a
    // missing one makes the caller use its fallback.
    if (!self || !response || response->code != 0 || session != m_session ||
        !response->results.contains(QStringLiteral("shortcuts")))
        co_return false;
    setTriggers(response->results.value(QStringLiteral("shortcuts")));
    co_return true;
}

void GlobalShortcutsPortal::onSessionClosed(const QDBusMessage& message) {
    // The signal is sent from the session's own path, so a late one for a different session is
    // ignored.
    if (m_session.isEmpty() || message.path() != m_session)
        return;
    qCInfo(lcShortcutsPortal).noquote() << "The desktop closed the global shortcuts session" << m_session;
    // Done before the signal is emitted, so a slot already sees isBound() as false and can start a
    // new bind.
    forgetSession();
    emit sessionClosed();
}

void GlobalShortcutsPortal::onPortalOwnerChanged(const QString&, const QString& oldOwner, const QString&) {
    // An empty old owner means the service has just appeared, so no session can have been lost
    // with it.
    if (m_session.isEmpty() || oldOwner.isEmpty())
        return;
    qCInfo(lcShortcutsPortal) << "The desktop's portal went away; its shortcut session went with it";
    forgetSession();
    emit sessionClosed();
}

// Replaces the whole map, so a shortcut missing from the list disappears from triggers(). One
// without a trigger description stays, with an empty text.
void GlobalShortcutsPortal::setTriggers(const QVariant& shortcutList) {
    QHash<QString, QString> triggers;
    for (const PortalShortcut& shortcut : PortalShortcut::listFrom(shortcutList))
        triggers.insert(shortcut.id,
                        shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    // The same list can arrive twice, from ShortcutsChanged and from ListShortcuts; only the first
    // one emits.
    if (triggers == m_triggers)
        return;
    m_triggers = triggers;
    emit triggersChanged();
}

std::optional<QString> GlobalShortcutsPortal::shortcutOf(const QDBusMessage& message) const {
    // Activated and Deactivated: (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> arguments = message.arguments();
    // The size check comes first because at() requires a valid index.
    if (arguments.size() < 2 || m_session.isEmpty() || objectPathText(arguments.at(0)) != m_session)
        return std::nullopt;
    return arguments.at(1).toString();
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage& message) {
    if (const std::optional<QString> id = shortcutOf(message))
        emit activated(*id);
}

void GlobalShortcutsPortal::onDeactivated(const QDBusMessage& message) {
    if (const std::optional<QString> id = shortcutOf(message))
        emit deactivated(*id);
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& message) {
    // (o session_handle, a(sa{sv}) shortcuts)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || objectPathText(arguments.at(0)) != m_session)
        return;
    // The signal brings the list itself, so no ListShortcuts call is needed.
    setTriggers(arguments.at(1));
}

} // namespace kelvo
