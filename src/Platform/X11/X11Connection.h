#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

namespace kelvo {

// This app's own connection to the X server, shared by the X11 services (shortcut grabs, key
// injection, window information). Events are read from the Qt event loop of the thread that opened
// it and handed to listeners through eventReceived().
class X11Connection : public QObject {
    Q_OBJECT
public:
    // Connects to `displayName` (the DISPLAY variable when empty). Returns nothing and sets `error`
    // when no X server can be reached.
    static std::unique_ptr<X11Connection> open(const QString& displayName = {}, QString* error = nullptr);
    ~X11Connection() override;

    xcb_connection_t* xcb() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // The server's client-resource mask: windows created by the same client share the bits outside it.
    uint32_t resourceIdMask() const { return m_resourceIdMask; }

    // The atom with this name, interned once and cached.
    xcb_atom_t atom(const char* name);

    // Sends buffered requests and hands every event already received to the listeners. Call after
    // a request whose reply was awaited, since replies can carry events along.
    void flushAndDispatch();

    // Hands queued events to the listeners on the next turn of the event loop. Call after reading a
    // reply outside an event handler: events that arrived before the reply were queued by xcb and
    // the socket notifier will not report them.
    void scheduleDispatch();

    // Whether the server offers the XTEST extension.
    bool hasXTest();

signals:
    // One event from the server; the pointer is valid only during the call.
    void eventReceived(const xcb_generic_event_t* event);
    // The server closed the connection; every X11 service stops working.
    void connectionLost();

private:
    explicit X11Connection(xcb_connection_t* connection, int screen);
    void dispatch(xcb_generic_event_t* event);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    uint32_t m_resourceIdMask = 0;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    bool m_lost = false;
    bool m_dispatchScheduled = false;
    int m_dispatchDepth = 0;
};

} // namespace kelvo
