/*
 * Names the application in front and those with taskbar windows by reading window properties and
 * resolving them against the desktop entries. The constructor subscribes to property changes on
 * the root window; handleEvent picks out those of the active-window property, and
 * activeWindowChanged then reads the active window afresh and signals only when its application
 * differs from m_lastActive. With a null connection nothing is subscribed and the queries answer
 * empty.
 */
#include "Platform/X11/X11Workspace.h"

#include "Platform/Desktop/ApplicationIdentity.h"
#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowProperties.h"

#include <cstdlib>

namespace kelvo {

X11Workspace::X11Workspace(X11Connection* connection, const DesktopEntryIndex& entries, QObject* parent)
    : Workspace(parent), m_connection(connection), m_entries(entries) {
    if (!m_connection)
        return;
    m_activeAtom = m_connection->atom("_NET_ACTIVE_WINDOW");
    xcb_connection_t* c = m_connection->xcb();
    // Add property changes to whatever this connection already watches on the root window.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_connection->root()), nullptr)) {
        // Setting an event mask replaces this client's previous one for the window, so the events
        // already selected on this connection must be carried over or their other listeners would
        // go quiet.
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    xcb_change_window_attributes(c, m_connection->root(), XCB_CW_EVENT_MASK, &mask);
    connect(m_connection, &X11Connection::eventReceived, this, &X11Workspace::handleEvent);
    // Seeded without a signal: the application already in front at start is no activation. It is
    // read after the subscription, so a switch in between still brings an event.
    m_lastActive = frontmostApplication();
    m_connection->flushAndDispatch();
}

RunningApplication X11Workspace::applicationOf(xcb_window_t window) const {
    if (!m_connection)
        return {};
    X11WindowProperties properties(*m_connection);
    const auto windowClass = properties.windowClass(window);
    const WindowIdentity identity{properties.stringProperty(window, "_GTK_APPLICATION_ID"),
                                  properties.stringProperty(window, "_KDE_NET_WM_DESKTOP_FILE"),
                                  windowClass.instance, windowClass.className};
    return ApplicationIdentity::resolve(identity, m_entries);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    if (!m_connection)
        return std::nullopt;
    const std::optional<xcb_window_t> active = X11WindowProperties(*m_connection).activeWindow();
    if (!active)
        return std::nullopt;
    RunningApplication application = applicationOf(*active);
    if (application.bundleID.isEmpty())
        return std::nullopt;
    return application;
}

QList<RunningApplication> X11Workspace::runningApplications() const {
    if (!m_connection)
        return {};
    X11WindowProperties properties(*m_connection);
    QList<RunningApplication> applications;
    for (xcb_window_t window : properties.clientList()) {
        if (!properties.isTaskbarWindow(window))
            continue;
        RunningApplication application = applicationOf(window);
        if (application.bundleID.isEmpty())
            continue;
        RunningApplication::addOnce(applications, std::move(application));
    }
    return applications;
}

void X11Workspace::handleEvent(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client; masking it off leaves the event type.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window == m_connection->root() && notify->atom == m_activeAtom)
        activeWindowChanged();
}

void X11Workspace::activeWindowChanged() {
    const std::optional<RunningApplication> now = frontmostApplication();
    if (!now) {
        // A window no application can be named for (the desktop, a pop-up) is in front: returning
        // to the application that was there before is an activation again.
        m_lastActive.reset();
        return;
    }
    // Moving between two windows of one application changes the property but not the application,
    // so A, A, B signals B alone. After a reset, A, unnamed, A signals A again.
    if (now == m_lastActive)
        return;
    m_lastActive = now;
    emit applicationActivated(*now);
}

} // namespace kelvo
