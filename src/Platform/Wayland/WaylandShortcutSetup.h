#pragma once

#include "Models/Trigger.h"
#include "Permissions/CapabilityStatus.h"
#include "Platform/SessionKind.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kelvo {

class GlobalShortcutsPortal;
class GnomeCustomShortcuts;
class PortalKeyEventSource;

// How the global dictation shortcut reaches the app on a Wayland session, and what it takes to set
// it up: the GlobalShortcuts portal where the desktop offers it (bound by the desktop); on GNOME
// without it, a GNOME custom shortcut that runs `voxtrel --toggle`, written only when the user
// asks; on wlroots compositors, the configuration line the user adds. Knows the dictation
// shortcut the app currently wants (from the key source) and reports the shortcut capability.
class WaylandShortcutSetup : public QObject {
    Q_OBJECT
public:
    // `portal` may be null (not offered); `gnome` may be null (not a GNOME session).
    WaylandShortcutSetup(SessionKind session, GlobalShortcutsPortal* portal,
                         std::unique_ptr<GnomeCustomShortcuts> gnome, QObject* parent = nullptr);
    ~WaylandShortcutSetup() override;

    // The command a desktop keybinding runs: "voxtrel --toggle", or this program's full path when
    // "voxtrel" on the PATH is another program (or none).
    static QString toggleCommand();

    // The dictation shortcut the app wants now (the key source passes on every change).
    void setWantedTrigger(const std::optional<Trigger>& trigger);
    const std::optional<Trigger>& wantedTrigger() const { return m_trigger; }
    // The portal key source, when the portal binds the shortcut.
    void setPortalSource(PortalKeyEventSource* source);
    // While the desktop is still being asked whether it offers the portal, the status says so.
    void setLookingForPortal(bool looking);
    // The desktop turned out to offer the portal: the shortcut is bound through it from now on
    // (the key source switches to it on portalAdopted()). `portal` must outlive the setup.
    void adoptPortal(GlobalShortcutsPortal* portal);

    CapabilityStatus status() const;
    // Runs the status's action: asks the portal to bind again, or writes the GNOME shortcut.
    // Returns what went wrong, for the user; empty when it worked.
    QCoro::Task<QString> fix();

signals:
    void changed();
    void portalAdopted(GlobalShortcutsPortal* portal);

private:
    SessionKind m_session;
    GlobalShortcutsPortal* m_portal;
    std::unique_ptr<GnomeCustomShortcuts> m_gnome;
    QPointer<PortalKeyEventSource> m_portalSource;
    std::optional<Trigger> m_trigger;
    bool m_lookingForPortal = false;
};

} // namespace kelvo
