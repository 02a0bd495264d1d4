/*
 * Gives portal code one named session-bus connection on which the app id has already been sent.
 * The first portalConnection() call opens it and sends Register through registerApp(); later calls
 * look up the same connection by its name. The answer arrives asynchronously and ends in a debug
 * line, so no caller waits for it.
 */
#include "Platform/Wayland/PortalHostRegistry.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>
#include <QVariantMap>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcPortalRegistry, "com.brisklander.kelvo.portal")
} // namespace

QString PortalHostRegistry::appId() {
    return QStringLiteral("com.brisklander.kelvo");
}

void PortalHostRegistry::registerApp(const QDBusConnection& bus, const QString& appId) {
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << appId << QVariantMap();
    // The watcher has no parent, so the finished handler has to delete it, on success and on error
    // alike.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [appId](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError())
            qCDebug(lcPortalRegistry).noquote()
                << "The portal did not register the app id" << appId << "(" << done->error().name()
                << done->error().message()
                << "); it identifies Voxtrel by the systemd scope it was started in.";
        else
            qCDebug(lcPortalRegistry).noquote() << "Registered with the portal as" << appId;
    });
}

QDBusConnection PortalHostRegistry::portalConnection() {
    static const QString name = QStringLiteral("com.brisklander.kelvo.portals");
    // A function-local static is initialised once, even when several threads get here together, so
    // Register goes out a single time.
    static const bool opened = [] {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        registerApp(bus, appId());
        return true;
    }();
    (void)opened;
    return QDBusConnection(name);
}

} // namespace kelvo
