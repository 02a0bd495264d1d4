#pragma once

#include "Permissions/PermissionsProbe.h"

#include <QThreadPool>

#include <functional>

namespace kelvo {

class X11Connection;

// What this app may do on an X11 desktop. Input control needs an X11 display with the XTEST
// extension (for typing) — key grabs need nothing more; a Wayland session without an X11 display
// is named as such. The microphone answer comes from the sound-server check given at construction,
// which may block for a while; microphoneStatusLater() runs it off the caller's thread.
class X11PermissionsProbe final : public PermissionsProbe {
public:
    // `connection` may be null (no display could be opened).
    // `device` names the default microphone and its level; without it nothing is said about it.
    X11PermissionsProbe(X11Connection* connection, std::function<MicrophoneStatus()> microphone,
                        std::function<MicrophoneDevice()> device = {});

    MicrophoneStatus microphoneStatus() override;
    // Asks on this probe's own worker thread (one question at a time).
    QFuture<MicrophoneStatus> microphoneStatusLater() override;
    // Asked on the same worker thread.
    QFuture<MicrophoneDevice> microphoneDeviceLater() override;
    QString inputControlProblem() override;
    // Shortcut: the display is reachable (a grab the desktop refuses is reported by the monitor);
    // typing: XTEST; focused app: the window manager publishes _NET_ACTIVE_WINDOW.
    CapabilityStatus capabilityStatus(Capability capability) override;

private:
    X11Connection* m_connection;
    std::function<MicrophoneStatus()> m_microphone;
    std::function<MicrophoneDevice()> m_device;
    QThreadPool m_worker;
};

} // namespace kelvo
