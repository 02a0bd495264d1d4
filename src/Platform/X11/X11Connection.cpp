/*
 * Opens an X server connection and feeds its events into the Qt event loop. Events reach listeners
 * by two paths: the socket notifier reads new ones, while flushAndDispatch() delivers those xcb
 * queued during a wait for a reply. Both end in dispatch(), which frees the event after the signal
 * returns. A depth counter shared by both paths keeps flushAndDispatch() from delivering inside a
 * listener, and the lost flag stops scheduled deliveries once the connection has failed.
 */
#include "Platform/X11/X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xtest.h>

#include <cstdlib>

namespace kelvo {

std::unique_ptr<X11Connection> X11Connection::open(const QString& displayName, QString* error) {
    const QByteArray name = displayName.toLocal8Bit();
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (error)
            *error = QStringLiteral("No X11 display: DISPLAY is not set. Start Voxtrel in an X11 session.");
        return nullptr;
    }
    int screen = 0;
    // A null name makes xcb read DISPLAY itself. `screen` receives the screen number from the
    // name, for example 1 for ":0.1".
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screen);
    // xcb reports failure through an error state on a returned object, which still has to be
    // disconnected.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        if (error)
            *error =
                QStringLiteral("Cannot connect to the X11 display “%1”. Check that the X server is running "
                               "and that this user may use it.")
                    .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screen));
}

X11Connection::X11Connection(xcb_connection_t* connection, int screen) : m_connection(connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_resourceIdMask = setup->resource_id_mask;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Steps to the screen chosen by the display name: 0 steps for screen 0, one for screen 1.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (m_lost)
            return;
        ++m_dispatchDepth;
        // Reads the socket until nothing is left. A null event can mean either an empty queue or a
        // broken connection, hence the error check after the loop.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            dispatch(event);
        --m_dispatchDepth;
        if (xcb_connection_has_error(m_connection)) {
            m_lost = true;
            // A closed socket stays readable, so an enabled notifier would keep firing.
            m_notifier->setEnabled(false);
            emit connectionLost();
        }
    });
    // Waiting for a reply reads any events that arrived before it into xcb's queue, where the socket
    // notifier no longer sees them: hand those over whenever the event loop is about to sleep.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!m_lost)
                flushAndDispatch();
        });
    }
}

X11Connection::~X11Connection() {
    // The notifier must go before the disconnect closes the descriptor it watches. Left to the
    // QObject child cleanup, it would be deleted too late.
    delete m_notifier;
    xcb_disconnect(m_connection);
}

xcb_atom_t X11Connection::atom(const char* name) {
    const QByteArray key(name);
    if (auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return *it;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(key.size()), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failed request is not cached, so the next call asks the server again.
    if (atom != XCB_ATOM_NONE)
        m_atoms.insert(key, atom);
    // Waiting for the reply may have queued events. They are delivered later, so listeners do not
    // run inside atom().
    scheduleDispatch();
    return atom;
}

void X11Connection::flushAndDispatch() {
    xcb_flush(m_connection);
    // A listener that sends requests while handling an event lands here: deliver the rest after it
    // returns, so listeners never see events out of order or inside one another.
    if (m_dispatchDepth > 0) {
        scheduleDispatch();
        return;
    }
    ++m_dispatchDepth;
    // Takes only events xcb has already read and leaves the socket to the notifier.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection))
        dispatch(event);
    --m_dispatchDepth;
}

void X11Connection::scheduleDispatch() {
    if (m_dispatchScheduled || m_lost)
        return;
    // Merges requests: several calls before the event loop turns cause one delivery.
    m_dispatchScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before delivering, so a listener can schedule another round.
            m_dispatchScheduled = false;
            if (!m_lost)
                flushAndDispatch();
        },
        Qt::QueuedConnection);
}

bool X11Connection::hasXTest() {
    // The first query may wait for the server; xcb caches the answer. The reply belongs to xcb and
    // must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_test_id);
    return extension && extension->present;
}

void X11Connection::dispatch(xcb_generic_event_t* event) {
    emit eventReceived(event);
    std::free(event);
}

} // namespace kelvo
