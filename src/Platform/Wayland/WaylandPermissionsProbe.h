#pragma once

#include "Permissions/PermissionsProbe.h"
#include "Platform/SessionKind.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace kelvo {

class WaylandShortcutSetup;

// What this app may do on a Wayland session, per capability: the global shortcut, typing into
// native Wayland apps and the focused app each depend on what the desktop offers. The microphone
// answer and what XWayland itself can do come from the XWayland probe; the shortcut's state from
// the platform's shortcut setup.
class WaylandPermissionsProbe final : public PermissionsProbe {
public:
    // What the Wayland backends report for the capabilities they serve; an empty function leaves the
    // capability to the session's general answer.
    struct Backends {
        std::function<CapabilityStatus()> typing;
        // Runs the typing status's action (the desktop's permission request); returns what went
        // wrong, empty when typing works now.
        std::function<QCoro::Task<QString>()> fixTyping;
        std::function<CapabilityStatus()> focusedApp;
        // Calls `handler` whenever a backend's answer changed by itself (the desktop's portal
        // answered, the user allowed typing), for as long as `context` lives.
        std::function<void(QObject* context, std::function<void()> handler)> watch;
    };

    // `shortcuts` may be null (then the shortcut is reported as needing the desktop's help).
    WaylandPermissionsProbe(SessionKind session, std::unique_ptr<PermissionsProbe> xwayland,
                            Backends backends = {}, WaylandShortcutSetup* shortcuts = nullptr);
    ~WaylandPermissionsProbe() override;

    MicrophoneStatus microphoneStatus() override;
    QFuture<MicrophoneStatus> microphoneStatusLater() override { return m_xwayland->microphoneStatusLater(); }
    QFuture<MicrophoneDevice> microphoneDeviceLater() override { return m_xwayland->microphoneDeviceLater(); }
    // Empty while the X11 services on XWayland work (the shortcut monitor starts, keystrokes go
    // out); what each capability reaches is in capabilityStatus().
    QString inputControlProblem() override;
    CapabilityStatus capabilityStatus(Capability capability) override;
    QCoro::Task<QString> fix(Capability capability) override;

private:
    SessionKind m_session;
    std::unique_ptr<PermissionsProbe> m_xwayland;
    Backends m_backends;
    QPointer<WaylandShortcutSetup> m_shortcuts;
    // Holds the backends' change connections; they end with the probe.
    std::unique_ptr<QObject> m_watching;
};

} // namespace kelvo
