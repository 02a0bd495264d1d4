#pragma once

#include "Permissions/PermissionsProbe.h"
#include "Platform/SessionKind.h"

#include <functional>
#include <memory>

namespace kelvo {

// What this app may do on a Wayland session, per capability: the global shortcut, typing into
// native Wayland apps and the focused app each depend on what the desktop offers. The microphone
// answer and what XWayland itself can do come from the XWayland probe.
class WaylandPermissionsProbe final : public PermissionsProbe {
public:
    // What the Wayland backends report for the capabilities they serve; an empty function leaves the
    // capability to the session's general answer.
    struct Backends {
        std::function<CapabilityStatus()> typing;
        std::function<CapabilityStatus()> focusedApp;
    };

    WaylandPermissionsProbe(SessionKind session, std::unique_ptr<PermissionsProbe> xwayland,
                            Backends backends = {});
    ~WaylandPermissionsProbe() override;

    MicrophoneStatus microphoneStatus() override;
    QFuture<MicrophoneStatus> microphoneStatusLater() override { return m_xwayland->microphoneStatusLater(); }
    // The typing capability's detail while typing into native apps does not work.
    QString inputControlProblem() override;
    CapabilityStatus capabilityStatus(Capability capability) override;

private:
    SessionKind m_session;
    std::unique_ptr<PermissionsProbe> m_xwayland;
    Backends m_backends;
};

} // namespace kelvo
