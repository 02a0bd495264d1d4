#pragma once

#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

namespace kelvo {

class X11Connection;

// Reads the window-manager properties of top-level windows (EWMH and ICCCM).
class X11WindowProperties {
public:
    explicit X11WindowProperties(X11Connection& connection) : m_connection(connection) {}

    // _NET_ACTIVE_WINDOW of the root window; nothing when unset or None.
    std::optional<xcb_window_t> activeWindow() const;
    // _NET_CLIENT_LIST of the root window, in mapping order.
    QList<xcb_window_t> clientList() const;

    // WM_CLASS: the instance name and the class name.
    struct WindowClass {
        QString instance;
        QString className;
    };
    WindowClass windowClass(xcb_window_t window) const;

    // A UTF8_STRING or STRING property (e.g. _GTK_APPLICATION_ID, _NET_WM_NAME); empty when absent.
    QString stringProperty(xcb_window_t window, const char* name) const;

    // A 32-bit CARDINAL property (e.g. _NET_WM_PID); nothing when absent.
    std::optional<quint32> cardinalProperty(xcb_window_t window, const char* name) const;

    // Whether the window belongs in the taskbar: a normal (or untyped) window without
    // _NET_WM_STATE_SKIP_TASKBAR.
    bool isTaskbarWindow(xcb_window_t window) const;

    // Whether the window manager lists the EWMH hint (e.g. "_NET_ACTIVE_WINDOW") in _NET_SUPPORTED.
    bool windowManagerSupports(const char* hint) const;

    // Whether two windows were created by the same X client.
    bool sameClient(xcb_window_t a, xcb_window_t b) const;

private:
    QList<xcb_atom_t> atomList(xcb_window_t window, const char* name) const;

    X11Connection& m_connection;
};

} // namespace kelvo
