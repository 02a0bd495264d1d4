/*
 * Publishes an object on the session bus whose slots all funnel into run(), which checks the
 * caller, hands the command to the handler and answers once the handler reports back. publish()
 * must succeed before bus calls can arrive, and withdraw() undoes it, at the latest in the
 * destructor. The m_published flag ties the two together. A command may finish long after its slot
 * has returned, so the reply travels in a callback.
 */
#include "App/InstanceControlService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

#include <unistd.h>

namespace kelvo {

QString InstanceControlService::serviceName() {
    return QStringLiteral("com.brisklander.kelvo");
}

QString InstanceControlService::objectPath() {
    return QStringLiteral("/com/brisklander/kelvo");
}

QString InstanceControlService::interfaceName() {
    return QStringLiteral("com.brisklander.kelvo.Control");
}

QString InstanceControlService::unreachableReason(const QDBusConnection& connection) {
    const QString message = connection.lastError().message();
    if (!message.isEmpty())
        return message;
    return qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
               ? QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set and no bus was found")
               : QStringLiteral("the bus at DBUS_SESSION_BUS_ADDRESS closed the connection or is gone");
}

QString InstanceControlService::refusedError() {
    return QStringLiteral("com.brisklander.kelvo.Error.Refused");
}

InstanceControlService::InstanceControlService(QDBusConnection connection, Handler handler, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_handler(std::move(handler)) {}

InstanceControlService::InstanceControlService(QDBusConnection connection, PlainHandler handler,
                                               QObject* parent)
    : InstanceControlService(
          std::move(connection),
          Handler([handler = std::move(handler)](InstanceCommand command, const Reply& reply) {
              // The wrapping lambda is never empty, so run()'s own test of m_handler cannot catch
              // an empty plain handler; it has to be tested here.
              if (handler)
                  handler(command);
              reply({});
          }),
          parent) {}

InstanceControlService::~InstanceControlService() {
    withdraw();
}

void InstanceControlService::withdraw() {
    if (!m_published)
        return;
    // Cleared first, so the destructor does nothing after an explicit withdraw().
    m_published = false;
    // The name goes before the object: a caller then finds no instance rather than a name with no
    // object behind it.
    m_connection.unregisterService(serviceName());
    m_connection.unregisterObject(objectPath());
}

bool InstanceControlService::publish(QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_connection.isConnected())
        return fail(
            QStringLiteral("the session bus is not reachable (%1)").arg(unreachableReason(m_connection)));
    // Exported before the name is claimed, so whoever sees the name can already reach the object.
    // The flag limits the export to the slots marked Q_SCRIPTABLE.
    if (!m_connection.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots))
        return fail(QStringLiteral("the object path %1 is already in use").arg(objectPath()));
    if (!m_connection.registerService(serviceName())) {
        // Takes the export back, since withdraw() skips an object that was never fully published.
        m_connection.unregisterObject(objectPath());
        const QDBusError busError = m_connection.lastError();
        return fail(busError.isValid()
                        ? QStringLiteral("the name %1 could not be claimed (%2)")
                              .arg(serviceName(), busError.message())
                        : QStringLiteral("another process already holds the name %1").arg(serviceName()));
    }
    m_published = true;
    return true;
}

void InstanceControlService::Toggle() {
    run(InstanceCommand::toggle);
}

void InstanceControlService::Cancel() {
    run(InstanceCommand::cancel);
}

void InstanceControlService::CycleMode() {
    run(InstanceCommand::cycleMode);
}

void InstanceControlService::CheckSetup() {
    run(InstanceCommand::checkSetup);
}

void InstanceControlService::Open() {
    run(InstanceCommand::open);
}

void InstanceControlService::run(InstanceCommand command) {
    // The session bus belongs to this user, but it can be shared (e.g. with sandboxes running as
    // another user); only this user's own processes may steer the app.
    if (calledFromDBus()) {
        // The bus itself reports which user owns the caller's connection; a failed lookup is
        // refused like a foreign user.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (!uid.isValid() || uid.value() != ::getuid()) {
            sendErrorReply(QDBusError::AccessDenied,
                           QStringLiteral("Only the user running Voxtrel may control it."));
            return;
        }
    }
    if (!m_handler)
        return;
    // A direct call from within the process has no bus message to answer, so the outcome is
    // dropped.
    if (!calledFromDBus()) {
        m_handler(command, [](const QString&) {});
        return;
    }
    // The answer waits for the command's outcome (a dictation that could not start says why).
    setDelayedReply(true);
    // Message and connection are copied because QDBusContext offers them just while the slot runs,
    // and the handler may reply later. The lambda does not capture this, so it does not depend on
    // the service still existing. A handler that never calls it leaves the caller waiting until
    // its time-out.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_handler(command, [call, bus](const QString& problem) mutable {
        // An empty problem sends a plain reply, which InstanceControlClient reports as delivered;
        // "No microphone", say, goes out under refusedError() and arrives as refused with that
        // text.
        bus.send(problem.isEmpty() ? call.createReply() : call.createErrorReply(refusedError(), problem));
    });
}

} // namespace kelvo
