/*
 * Copies the session's environment variables into one value without judging them. An unset
 * variable and an empty one both satisfy isEmpty(), so readers need no separate check for either.
 */
#include "Platform/SessionEnvironment.h"

#include <QtGlobal>

namespace kelvo {

SessionEnvironment SessionEnvironment::fromProcess() {
    SessionEnvironment env;
    env.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    env.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    env.x11Display = qEnvironmentVariable("DISPLAY");
    env.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    env.swaySocket = qEnvironmentVariable("SWAYSOCK");
    env.hyprlandInstance = qEnvironmentVariable("HYPRLAND_INSTANCE_SIGNATURE");
    return env;
}

} // namespace kelvo
