#pragma once

#include "Injection/Workspace.h"

#include <xcb/xcb.h>

namespace kelvo {

class DesktopEntryIndex;
class X11Connection;

// The desktop's applications through the window manager's EWMH properties: the active window
// (_NET_ACTIVE_WINDOW, watched on the root window), the managed windows (_NET_CLIENT_LIST), and
// each window's application identity resolved against the installed desktop entries.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    // The connection (may be null: no applications are known) and the entry index must outlive the
    // workspace.
    X11Workspace(X11Connection* connection, const DesktopEntryIndex& entries, QObject* parent = nullptr);

    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override;

    // The application owning a given top-level window.
    RunningApplication applicationOf(xcb_window_t window) const;

private:
    void handleEvent(const xcb_generic_event_t* event);
    void activeWindowChanged();

    X11Connection* m_connection;
    const DesktopEntryIndex& m_entries;
    xcb_atom_t m_activeAtom = XCB_ATOM_NONE;
    std::optional<RunningApplication> m_lastActive;
};

} // namespace kelvo
