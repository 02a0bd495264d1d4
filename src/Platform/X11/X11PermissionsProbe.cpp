/*
 * Answers what the app can do on this desktop, as states and messages that can be shown to the
 * user. Display questions are answered directly from the connection, with inputControlProblem()
 * supplying the text that capabilityStatus() reuses. Microphone questions go to the functions
 * given at construction, either on the caller's thread or on a private one-thread pool.
 */
#include "Platform/X11/X11PermissionsProbe.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowProperties.h"

#include <QtConcurrent/QtConcurrentRun>

#include <xcb/xcb.h>

namespace kelvo {

X11PermissionsProbe::X11PermissionsProbe(X11Connection* connection,
                                         std::function<MicrophoneStatus()> microphone,
                                         std::function<MicrophoneDevice()> device)
    : m_connection(connection), m_microphone(std::move(microphone)), m_device(std::move(device)) {
    // One thread makes the status and device questions queue up instead of running side by side.
    // The pool's destructor waits for running work, so destroying the probe can block until a
    // check returns.
    m_worker.setMaxThreadCount(1);
}

// Runs the check on the calling thread and blocks as long as it does. Without a check the answer
// is denied.
MicrophoneStatus X11PermissionsProbe::microphoneStatus() {
    return m_microphone ? m_microphone() : MicrophoneStatus::denied;
}

QFuture<MicrophoneStatus> X11PermissionsProbe::microphoneStatusLater() {
    if (!m_microphone)
        return QtFuture::makeReadyFuture(MicrophoneStatus::denied);
    // The function is copied into the task, so it must be callable from another thread.
    return QtConcurrent::run(&m_worker, m_microphone);
}

QFuture<MicrophoneDevice> X11PermissionsProbe::microphoneDeviceLater() {
    if (!m_device)
        return QtFuture::makeReadyFuture(MicrophoneDevice{});
    return QtConcurrent::run(&m_worker, m_device);
}

QString X11PermissionsProbe::inputControlProblem() {
    // The error test also catches a connection that opened and broke later. It comes before
    // hasXTest(), which is asked only of a working connection.
    if (!m_connection || xcb_connection_has_error(m_connection->xcb())) {
        // The session type only chooses the wording. A Wayland session with a working X display
        // passes this block and gets no message here.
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

CapabilityStatus X11PermissionsProbe::capabilityStatus(Capability capability) {
    const QString problem = inputControlProblem();
    // Kept apart from the problem text, which is also set when only XTEST is missing; that stops
    // typing but not shortcuts or window detection. When this is false the problem is never empty,
    // so each unavailable answer below carries a reason.
    const bool connected = m_connection && !xcb_connection_has_error(m_connection->xcb());
    switch (capability) {
    case Capability::shortcut:
        if (!connected)
            return CapabilityStatus::unavailable(problem);
        return CapabilityStatus::ready(QStringLiteral("Voxtrel takes the shortcut from the X server."));
    case Capability::typing:
        if (!problem.isEmpty())
            return CapabilityStatus::unavailable(problem);
        return CapabilityStatus::ready(QStringLiteral("Voxtrel types into apps through the X server."));
    case Capability::focusedApp:
        if (!connected)
            return CapabilityStatus::unavailable(problem);
        if (!X11WindowProperties(*m_connection).windowManagerSupports("_NET_ACTIVE_WINDOW"))
            return CapabilityStatus::unavailable(
                QStringLiteral("Your window manager doesn’t say which window is active, so per-app modes "
                               "can’t tell which app you’re in."));
        return CapabilityStatus::ready(QStringLiteral("Voxtrel sees which app is in front."));
    }
    // Reached only by a value outside the cases above.
    return CapabilityStatus::unavailable(problem);
}

} // namespace kelvo
