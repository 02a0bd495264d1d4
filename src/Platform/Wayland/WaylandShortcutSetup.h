#pragma once

#include "Hotkey/ShortcutVerdict.h"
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
    // The same program with another option: "voxtrel --cancel", "voxtrel --cycle-mode".
    static QString command(const QString& option);

    // The dictation shortcut the app wants now (the key source passes on every change).
    void setWantedTrigger(const std::optional<Trigger>& trigger);
    const std::optional<Trigger>& wantedTrigger() const { return m_trigger; }
    // The mode-cycling shortcut the app wants (none: switched off), bound beside the dictation one
    // where the app sets the desktop's bindings up.
    void setWantedCycleTrigger(const std::optional<Trigger>& trigger);
    // The portal key source, when the portal binds the shortcut.
    void setPortalSource(PortalKeyEventSource* source);
    // While the desktop is still being asked whether it offers the portal, the status says so.
    void setLookingForPortal(bool looking);
    // The desktop turned out to offer the portal: the shortcut is bound through it from now on
    // (the key source switches to it on portalAdopted()). `portal` must outlive the setup.
    void adoptPortal(GlobalShortcutsPortal* portal);

    // Whether the desktop already uses `trigger`: GNOME's keybindings (wm, shell, media keys and
    // custom shortcuts other than this app's own) on GNOME, the desktop's shortcut settings
    // elsewhere where they can be read; unchecked where they cannot (wlroots configurations).
    ShortcutVerdict verdictFor(const Trigger& trigger) const;

    CapabilityStatus status() const;
    // Runs the status's action: asks the portal to bind again, or writes the GNOME shortcut.
    // Returns what went wrong, for the user; empty when it worked.
    QCoro::Task<QString> fix();

    // A binding the app sets up where the desktop runs commands for keys (GNOME's custom shortcuts,
    // a compositor's configuration): start or stop, cancel (the dictation keys with Shift) and the
    // next mode (when a cycle shortcut is set), in this order.
    struct Binding {
        QString name;
        QString command;
        Trigger trigger;
    };
    QList<Binding> bindings() const;

signals:
    void changed();
    void portalAdopted(GlobalShortcutsPortal* portal);

private:
    SessionKind m_session;
    GlobalShortcutsPortal* m_portal;
    std::unique_ptr<GnomeCustomShortcuts> m_gnome;
    QPointer<PortalKeyEventSource> m_portalSource;
    std::optional<Trigger> m_trigger;
    std::optional<Trigger> m_cycleTrigger;
    bool m_lookingForPortal = false;
};

} // namespace kelvo
