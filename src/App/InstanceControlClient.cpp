/*
 * Makes one blocking bus call to the running instance and sorts the reply into an outcome. Error
 * names, not message texts, tell an absent instance from one that declined, so they must match
 * what InstanceControlService sends.
 */
#include "App/InstanceControlClient.h"

#include "App/InstanceControlService.h"

#include <QDBusError>
#include <QDBusMessage>

namespace kelvo {

InstanceControlClient::Result InstanceControlClient::send(const QDBusConnection& connection,
                                                          InstanceCommand command, int timeoutMs) {
    if (!connection.isConnected())
        return {Outcome::failed, QStringLiteral("The session bus is not reachable (%1).")
                                     .arg(InstanceControlService::unreachableReason(connection))};
    QDBusMessage call = QDBusMessage::createMethodCall(
        InstanceControlService::serviceName(), InstanceControlService::objectPath(),
        InstanceControlService::interfaceName(), instanceCommandMethod(command));
    call.setAutoStartService(false);
    // Blocks the calling thread until a reply arrives or timeoutMs has passed.
    const QDBusMessage reply = connection.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {Outcome::delivered, {}};
    const QString name = reply.errorName();
    // Both names mean that nobody owns the service name, which is an ordinary result and carries
    // no error text.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {Outcome::notRunning, {}};
    if (name == InstanceControlService::refusedError())
        return {Outcome::refused, reply.errorMessage()};
    // A time-out and the service's AccessDenied answer end up here too; the error name stands in
    // when the message is empty.
    return {Outcome::failed, QStringLiteral("The running Voxtrel did not take the request (%1).")
                                 .arg(reply.errorMessage().isEmpty() ? name : reply.errorMessage())};
}

} // namespace kelvo
