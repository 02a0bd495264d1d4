/*
 * Builds the backend set for the running session. The process environment is reduced to a
 * SessionKind, whose server value picks the Platform subclass, and the microphone probe is moved
 * into the one that is built.
 */
#include "Platform/Platform.h"

#include "Platform/NullPlatform.h"
#include "Platform/Pulse/PulseSourceProbe.h"
#include "Platform/SessionKind.h"
#include "Platform/Wayland/PortalHostRegistry.h"
#include "Platform/Wayland/WaylandPlatform.h"
#include "Platform/X11/X11Platform.h"

#include <QLoggingCategory>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcPlatformChoice, "com.brisklander.kelvo.platform")

} // namespace

std::unique_ptr<Platform> Platform::create(MicrophoneProbe microphone) {
    // An empty std::function tests false, so the default must be filled in before a branch moves
    // the probe on.
    if (!microphone)
        microphone =
            &X11Platform::soundServerMicrophone; // the sound server's answer, logged when unreachable
    const SessionKind session = SessionKind::detect(SessionEnvironment::fromProcess());
    std::unique_ptr<Platform> platform;
    // There is no default case: a new Server value needs its own case, or platform stays null when
    // name() is called on it below.
    switch (session.server) {
    case SessionKind::Server::x11:
        platform = std::make_unique<X11Platform>(std::move(microphone));
        break;
    case SessionKind::Server::wayland:
        platform = std::make_unique<WaylandPlatform>(session, std::move(microphone),
                                                     PortalHostRegistry::portalConnection());
        break;
    case SessionKind::Server::none:
        qCWarning(lcPlatformChoice).noquote() << session.problem;
        platform = std::make_unique<NullPlatform>(session.problem, std::move(microphone));
        break;
    }
    qCInfo(lcPlatformChoice).noquote() << "Platform backends:" << platform->name();
    return platform;
}

} // namespace kelvo
