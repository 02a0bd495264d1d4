#pragma once

#include "Injection/Workspace.h"

#include <list>

struct zwlr_foreign_toplevel_manager_v1;

namespace kelvo {

class DesktopEntryIndex;
class WaylandConnection;

// The desktop's applications on a wlroots compositor (sway, Hyprland, river…), from its list of
// toplevel windows (zwlr_foreign_toplevel_manager_v1): the activated toplevel's app id is the
// application in front. App ids are desktop-entry ids by convention; names come from the entries.
class WlrToplevelWorkspace final : public Workspace {
    Q_OBJECT
public:
    // `connection` may be null or lack the protocol; frontmostUnavailableReason() then says why.
    WlrToplevelWorkspace(WaylandConnection* connection, const DesktopEntryIndex& entries,
                         QObject* parent = nullptr);
    ~WlrToplevelWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override;
    QString frontmostUnavailableReason() const override { return m_unavailable; }

    // One toplevel window as last described by the compositor (public for the listener).
    struct Toplevel;

private:
    friend struct WlrToplevelListeners;

    void toplevelClosed(Toplevel& toplevel);
    RunningApplication applicationOf(const QString& appID) const;
    void activeChanged();

    WaylandConnection* m_connection;
    const DesktopEntryIndex& m_entries;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::list<Toplevel> m_toplevels; // in order of appearance; stable addresses for the listeners
    std::optional<RunningApplication> m_lastActive;
    QString m_unavailable;
};

} // namespace kelvo
