/*
 * Keeps one desktop notice on the notification server by D-Bus calls that don't wait for an
 * answer. show() sends Notify, and the notice's id arrives later in the reply handler; close() and
 * both signal slots work from that id. A close() made before the first id is known can only clear
 * m_wanted, and the reply handler then takes the notice down.
 */
#include "App/ListeningNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace kelvo {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

ListeningNotification::ListeningNotification(QDBusConnection connection, std::function<void()> onStop,
                                             QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_onStop(std::move(onStop)) {
    // SLOT strings are matched at run time: renaming a slot or changing its parameters still
    // compiles, but the signal no longer arrives.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(notificationClosed(uint, uint)));
}

ListeningNotification::~ListeningNotification() {
    close();
}

QString ListeningNotification::summary() {
    return QStringLiteral("Voxtrel is listening");
}

QString ListeningNotification::body(const QString& startedBy) {
    // Servers that read markup in the body get it escaped; the others show it as it is.
    return QStringLiteral("Started by “%1”, not by your shortcut or the Voxtrel window. Choose Stop if you "
                          "didn’t start it.")
        .arg(startedBy.toHtmlEscaped());
}

void ListeningNotification::show(const QString& startedBy) {
    m_wanted = true;
    const quint64 request = ++m_request;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The C++ type decides the D-Bus type: uchar goes out as the byte the specification asks for,
    // a plain 2 would go out as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2))); // critical: stays until closed
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.brisklander.kelvo"));
    hints.insert(QStringLiteral("resident"), true);
    // m_id tells the server which notice to replace, with 0 asking for a new one. The closing 0 is
    // the timeout: never expire.
    call << QStringLiteral("Voxtrel") << m_id << QStringLiteral("com.brisklander.kelvo") << summary()
         << body(startedBy) << QStringList{QString::fromLatin1(stopAction), QStringLiteral("Stop")} << hints
         << qint32(0);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qWarning("Voxtrel: couldn’t show the “listening” notice: %s",
                     qUtf8Printable(reply.error().message()));
            return;
        }
        if (request != m_request)
            return;
        m_id = reply.value();
        // The recording ended while the server was answering.
        if (!m_wanted)
            close();
    });
}

void ListeningNotification::close() {
    m_wanted = false;
    if (m_id == 0)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << m_id;
    m_connection.call(call, QDBus::NoBlock);
    // Cleared without waiting for the server, so a second close() does nothing and
    // notificationClosed() ignores the signal that follows.
    m_id = 0;
}

void ListeningNotification::actionInvoked(uint id, const QString& action) {
    // Signals about other programs' notices may arrive too, so the id has to match; 0 is refused
    // because it would equal m_id while none is shown.
    if (id == 0 || id != m_id || action != QLatin1String(stopAction))
        return;
    // The "resident" hint keeps the notice up after a button is pressed, so it has to be closed
    // here.
    close();
    if (m_onStop)
        m_onStop();
}

void ListeningNotification::notificationClosed(uint id, uint) {
    if (id != 0 && id == m_id)
        m_id = 0;
}

} // namespace kelvo
