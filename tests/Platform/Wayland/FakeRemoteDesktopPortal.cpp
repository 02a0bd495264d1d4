/*
 * Answers D-Bus calls by hand: handleMessage picks the branch by interface and member, and the
 * session calls go on to respond, which replies with a request path and sends the outcome later as
 * a Response signal on that path. CreateSession opens a session, SelectDevices stores its options,
 * and Start reads those options to decide whether to ask, restore or issue a token. Key events are
 * accepted for open sessions and recorded. Tests set the public fields to steer the answers and
 * read the others to see what happened.
 */
#include "FakeRemoteDesktopPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace kelvo::test {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Dictionaries arrive still marshalled.
QVariantMap mapOf(const QVariant& argument) {
    return qdbus_cast<QVariantMap>(argument);
}

// Turns a unique bus name into an object path element, which may hold neither colon nor dot:
// ":1.42" becomes "1_42".
QString senderPart(const QString& unique) {
    QString sender = unique.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}
} // namespace

FakeRemoteDesktopPortal::FakeRemoteDesktopPortal(QDBusConnection bus) : m_bus(std::move(bus)) {
    // SubPath also routes calls on paths below this one here, which Close needs because it is
    // called on the session's own path. The object is registered before the name, so a client that
    // sees the name finds it answering.
    m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeRemoteDesktopPortal::~FakeRemoteDesktopPortal() {
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
}

QString FakeRemoteDesktopPortal::introspect(const QString&) const {
    return {};
}

void FakeRemoteDesktopPortal::respond(const QDBusConnection& connection, const QDBusMessage& call, uint code,
                                      const QVariantMap& results) {
    // The options are the last argument of each call that gets here, whatever precedes them, so
    // the argument list must not be empty.
    const QVariantMap options = mapOf(call.arguments().constLast());
    // Built only from the caller's bus name and its token, so the caller can work out the path and
    // subscribe before it calls: ":1.7" with token "abc" gives ".../request/1_7/abc".
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(senderPart(call.service()), options.value(QStringLiteral("handle_token")).toString());
    connection.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    // The answer comes later, as from a real portal.
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    signal << code << results;
    // With `this` as context, a response still pending when the fake is destroyed is not sent.
    QTimer::singleShot(10, this, [connection, signal] { QDBusConnection(connection).send(signal); });
}

// True means the message is dealt with, even if the answer was an error or silence; false makes
// QtDBus send an error reply itself.
bool FakeRemoteDesktopPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("GetAll")) {
        if (message.arguments().value(0).toString() != QLatin1String("org.freedesktop.portal.RemoteDesktop"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(
            QVariantMap{{QStringLiteral("AvailableDeviceTypes"), QVariant::fromValue(deviceTypes)},
                        {QStringLiteral("version"), QVariant::fromValue(version)}})));
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("Get")) {
        if (message.arguments().value(0).toString() != QLatin1String("org.freedesktop.portal.RemoteDesktop"))
            return false;
        const QString property = message.arguments().value(1).toString();
        QVariant value;
        if (property == QLatin1String("AvailableDeviceTypes"))
            value = QVariant::fromValue(deviceTypes);
        else if (property == QLatin1String("version"))
            value = QVariant::fromValue(version);
        else
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
        member == QLatin1String("Close")) {
        // Only closes asked for by the client are recorded here; closeSessions leaves this list
        // alone.
        closedSessions.append(message.path());
        m_openSessions.removeAll(message.path());
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() != QLatin1String("org.freedesktop.portal.RemoteDesktop"))
        return false;

    if (member == QLatin1String("CreateSession")) {
        ++sessionsCreated;
        const QVariantMap options = mapOf(message.arguments().value(0));
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(senderPart(message.service()),
                                         options.value(QStringLiteral("session_handle_token")).toString());
        // The session counts as open from here, before any Start: the key calls check this list
        // and nothing else.
        m_openSessions.append(session);
        respond(connection, message, 0, {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (member == QLatin1String("SelectDevices")) {
        // Kept for the fake as a whole, not per session, so Start uses the options of the latest
        // SelectDevices.
        lastSelectOptions = mapOf(message.arguments().value(1));
        respond(connection, message, 0, {});
        return true;
    }
    if (member == QLatin1String("Start")) {
        const QString restore = lastSelectOptions.value(QStringLiteral("restore_token")).toString();
        // A token this fake did not issue, or has already seen used, restores nothing and leads to
        // the question instead.
        const bool restores = version >= 2 && !restore.isEmpty() && issuedTokens.contains(restore);
        if (restores)
            issuedTokens.removeAll(restore); // good for one restore
        const bool persists =
            version >= 2 && lastSelectOptions.value(QStringLiteral("persist_mode")).toUInt() != 0;
        // A restored session is allowed whatever `userAnswer` says.
        uint answer = 0;
        if (!restores) {
            ++questionsAsked;
            answer = userAnswer;
        }
        QVariantMap results;
        if (answer == 0) {
            results = {{QStringLiteral("devices"), QVariant::fromValue(1u)}};
            if (persists) {
                // The counter only rises, so no token text repeats: a first persisting Start
                // issues "token-1", and a Start restoring it uses it up and issues "token-2".
                const QString token = QStringLiteral("token-%1").arg(++m_tokensIssued);
                issuedTokens.append(token);
                results.insert(QStringLiteral("restore_token"), token);
            }
        }
        respond(connection, message, answer, results);
        return true;
    }
    if (member == QLatin1String("NotifyKeyboardKeycode")) {
        const QString session = message.arguments().value(0).value<QDBusObjectPath>().path();
        if (!m_openSessions.contains(session)) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.InvalidArgument"),
                                         QStringLiteral("no such session")));
            return true;
        }
        const int code = message.arguments().value(2).toInt();
        const uint state = message.arguments().value(3).toUInt();
        // The index is taken before the count goes up, so the first event is 0. Events for unknown
        // sessions were turned away above and are not counted.
        const int fate = keyEventFate ? keyEventFate(keyEventsReceived, code, state) : 0;
        ++keyEventsReceived;
        if (fate == dropped)
            return true;
        // Neither list is touched, so a failed release leaves its key in `keysDown` until a later
        // release is handled.
        if (fate == failed) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                     QStringLiteral("the key event was lost")));
            return true;
        }
        // Recording and acknowledgement happen together, so a delayed event appears in `keycodes`
        // only when its reply goes out. The message is captured by value because this may run
        // after handleMessage has returned.
        const auto handle = [this, connection, message, code, state] {
            keycodes.append({code, state});
            if (state == 1)
                keysDown.append(code);
            else
                keysDown.removeAll(code);
            QDBusConnection(connection).send(message.createReply());
        };
        // The delay does not block: with a fate of 300, an event sent without waiting for the
        // reply is recorded first, which shows up as a wrong order in `keycodes`.
        if (fate > 0)
            QTimer::singleShot(fate, this, handle);
        else
            handle();
        return true;
    }
    if (member == QLatin1String("NotifyKeyboardKeysym")) {
        const QString session = message.arguments().value(0).value<QDBusObjectPath>().path();
        if (!m_openSessions.contains(session)) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.InvalidArgument"),
                                         QStringLiteral("no such session")));
            return true;
        }
        // Keysym events are handled at once and bypass `keyEventFate`, `keyEventsReceived` and
        // `keysDown`.
        keysyms.append({message.arguments().value(2).toInt(), message.arguments().value(3).toUInt()});
        connection.send(message.createReply());
        return true;
    }
    return false;
}

void FakeRemoteDesktopPortal::closeSessions() {
    // The list is emptied before the first signal goes out, so key events handled afterwards for
    // these sessions get the "no such session" error.
    for (const QString& session : std::exchange(m_openSessions, {})) {
        QDBusMessage signal = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        signal << QVariantMap();
        m_bus.send(signal);
    }
}

} // namespace kelvo::test
