/*
 * Opens a client connection to the compositor, records the globals it announces and dispatches its
 * events from the Qt event loop. open() makes one roundtrip before handing the object out, so the
 * globals and the seat are already known to the caller. Failed flushes, reads and roundtrips go to
 * checkBroken(), which marks a fatal error once and emits connectionLost(). From then on flush(),
 * roundtrip() and readEvents() return early.
 */
#include "Platform/Wayland/WaylandConnection.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcWayland, "com.brisklander.kelvo.wayland")
} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(const QString& socket, QString* error) {
    // Held in a variable because the pointer from constData() must stay valid during the connect
    // call.
    const QByteArray name = socket.toLocal8Bit();
    wl_display* display = wl_display_connect(socket.isEmpty() ? nullptr : name.constData());
    if (!display) {
        if (error) {
            const QString shown =
                socket.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY", "wayland-0") : socket;
            *error = QStringLiteral("Could not connect to the Wayland compositor at “%1”: %2")
                         .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return nullptr;
    }
    // From here the object owns the display, so the early return below also disconnects it.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->roundtrip()) {
        if (error)
            *error =
                QStringLiteral("The Wayland compositor closed the connection while listing its services");
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : m_display(display) {
    // Static because libwayland keeps the pointer to the listener instead of copying the table.
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection() {
    // The notifier goes first, while its file descriptor is still open; disconnecting closes it.
    delete m_notifier;
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::onGlobal(void* data, wl_registry* registry, quint32 name, const char* interface,
                                 quint32 version) {
    auto* self = static_cast<WaylandConnection*>(data);
    self->m_globals.push_back({name, QString::fromLatin1(interface), version});
    // Only the first seat is bound, at version 1 even if the compositor announces 7.
    if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        self->m_seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min<quint32>(version, 1)));
    }
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, quint32 name) {
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->m_globals, [&](const Global& global) { return global.name == name; });
}

bool WaylandConnection::hasGlobal(const char* interfaceName) const {
    const QString wanted = QString::fromLatin1(interfaceName);
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [&](const Global& global) { return global.interfaceName == wanted; });
}

void* WaylandConnection::bind(const wl_interface* interface, quint32 version) {
    const QString wanted = QString::fromLatin1(interface->name);
    for (const Global& global : m_globals) {
        // Binding above the announced version is a protocol error: a request for 4 against an
        // announced 2 binds 2.
        if (global.interfaceName == wanted)
            return wl_registry_bind(m_registry, global.name, interface, std::min(version, global.version));
    }
    return nullptr;
}

void WaylandConnection::flush() {
    if (m_broken)
        return;
    // EAGAIN only means that the socket buffer is full; the unsent requests stay queued for a
    // later flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        checkBroken();
}

bool WaylandConnection::roundtrip() {
    if (m_broken)
        return false;
    if (wl_display_roundtrip(m_display) < 0)
        checkBroken();
    return !m_broken;
}

void WaylandConnection::readEvents() {
    if (m_broken)
        return;
    // The notifier says the socket is readable: read what is there and dispatch it, without
    // blocking. Events queued by an earlier roundtrip are dispatched first.
    while (wl_display_prepare_read(m_display) != 0) {
        // Preparing a read fails while events are still queued, so they are dispatched until it
        // succeeds. Returning here needs no cancel, since no read has been prepared yet.
        if (wl_display_dispatch_pending(m_display) < 0) {
            checkBroken();
            return;
        }
    }
    // Sends what the handlers dispatched above may have requested.
    wl_display_flush(m_display);
    // Reading also ends the prepared read, even when it fails; a return added between the two
    // would have to cancel it.
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        checkBroken();
}

void WaylandConnection::checkBroken() {
    const int code = wl_display_get_error(m_display);
    // Code 0 means that the display has no fatal error. The flag keeps the signal from being
    // emitted twice.
    if (code == 0 || m_broken)
        return;
    m_broken = true;
    // A closed socket stays readable, so an enabled notifier would keep firing.
    m_notifier->setEnabled(false);
    QString reason;
    const wl_interface* interface = nullptr;
    quint32 object = 0;
    if (code == EPROTO) {
        const quint32 protocolCode = wl_display_get_protocol_error(m_display, &interface, &object);
        reason =
            QStringLiteral("The Wayland compositor reported protocol error %1 on %2")
                .arg(protocolCode)
                .arg(interface ? QString::fromLatin1(interface->name) : QStringLiteral("an unknown object"));
    } else {
        reason = QStringLiteral("The connection to the Wayland compositor was lost: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(code)));
    }
    qCWarning(lcWayland).noquote() << reason;
    // Emitted last, so that slots already see broken() return true.
    emit connectionLost(reason);
}

} // namespace kelvo
