#include "Platform/X11/X11PermissionsProbe.h"

#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

namespace kelvo {

X11PermissionsProbe::X11PermissionsProbe(X11Connection* connection,
                                         std::function<MicrophoneStatus()> microphone)
    : m_connection(connection), m_microphone(std::move(microphone)) {}

MicrophoneStatus X11PermissionsProbe::microphoneStatus() {
    return m_microphone ? m_microphone() : MicrophoneStatus::denied;
}

QString X11PermissionsProbe::inputControlProblem() {
    if (!m_connection || xcb_connection_has_error(m_connection->xcb())) {
        if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
            return QStringLiteral(
                "Global shortcuts and typing into apps need an X11 session. Log out and choose "
                "an X11 (Xorg) session on the login screen.");
        return QStringLiteral("No X11 display is available, so Voxtrel can’t watch shortcuts or type into "
                              "apps. Start Voxtrel inside your desktop session.");
    }
    if (!m_connection->hasXTest())
        return QStringLiteral("The X server has no XTEST extension, so Voxtrel can’t type into apps. Enable "
                              "XTEST in your X server configuration.");
    return {};
}

} // namespace kelvo
