/*
 * Adds or removes the skip-taskbar and skip-pager states of a Qt window, and tells whether a
 * compositing manager is running. Both functions borrow Qt's own X connection through qtX11() and
 * wait for server replies. setSkipTaskbar() chooses between a message to the window manager and a
 * direct property write by the window's map state at that moment. Without an X11 connection,
 * setSkipTaskbar() returns false and compositorRunning() returns true.
 */
#include "Platform/X11/X11WindowState.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace kelvo {

namespace {

struct QtX11 {
    xcb_connection_t* connection = nullptr;
    int screen = 0;
};

QtX11 qtX11() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return {};
    // Null when Qt runs on another platform plugin, such as Wayland; callers see that as a null
    // connection.
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    return {x11->connection(), x11->display() ? DefaultScreen(x11->display()) : 0};
}

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    // The 0 lets the server create an unknown name, so None here means that the request failed.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* c, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A number past the last screen gives None: with one screen, 0 finds its root and 1 runs out.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_NONE);
}

} // namespace

bool X11WindowState::setSkipTaskbar(QWindow* window, bool skip) {
    const QtX11 x = qtX11();
    // handle() is tested before winId() is used, because winId() would create the native window as
    // a side effect.
    if (!x.connection || !window || !window->handle())
        return false;
    xcb_connection_t* c = x.connection;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t taskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || taskbar == XCB_ATOM_NONE || pager == XCB_ATOM_NONE)
        return false;

    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    // A failed query counts as unmapped; a mapped window under an unmapped parent counts as
    // mapped.
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);

    if (mapped) {
        // The window manager owns the property of a mapped window: ask it (EWMH client message,
        // action 1 adds, 0 removes; source 1 is a normal application).
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0;
        message.data.data32[1] = taskbar;
        message.data.data32[2] = pager;
        message.data.data32[3] = 1;
        xcb_send_event(c, 0, rootOf(c, x.screen),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // The write below replaces the whole property, so the current states are read first to
        // keep the unrelated ones.
        QList<xcb_atom_t> atoms;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // Removing both first avoids duplicates: a list of ABOVE and SKIP_TASKBAR becomes ABOVE,
        // SKIP_TASKBAR, SKIP_PAGER with skip, and just ABOVE without.
        atoms.removeAll(taskbar);
        atoms.removeAll(pager);
        if (skip)
            atoms << taskbar << pager;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
    }
    // xcb buffers requests that have no reply, so without a flush the change could wait there.
    xcb_flush(c);
    // Tells which path was taken: false is also returned after the property was written directly.
    return mapped;
}

bool X11WindowState::compositorRunning() {
    const QtX11 x = qtX11();
    if (!x.connection)
        return true;
    // A compositing manager owns a selection named after its screen, _NET_WM_CM_S0 for screen 0.
    const xcb_atom_t selection = atom(x.connection, "_NET_WM_CM_S" + QByteArray::number(x.screen));
    if (selection == XCB_ATOM_NONE)
        return true;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        x.connection, xcb_get_selection_owner(x.connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace kelvo
