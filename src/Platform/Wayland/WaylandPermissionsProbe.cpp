/*
 * Answers each capability question by asking XWayland first and the desktop's own means second. A
 * capability XWayland cannot serve is reported with XWayland's reason; otherwise the shortcut
 * setup or a backend function answers, and a fixed text naming the desktop stands in where neither
 * is present. Changes in the setup or the backends are passed on through notifyChanged(), so
 * listeners know to ask again.
 */
#include "Platform/Wayland/WaylandPermissionsProbe.h"

#include "Platform/Wayland/WaylandShortcutSetup.h"

namespace kelvo {

namespace {

QString desktopOrWayland(const SessionKind& session) {
    return session.desktopName.isEmpty() ? QStringLiteral("this Wayland desktop") : session.desktopName;
}

} // namespace

WaylandPermissionsProbe::WaylandPermissionsProbe(SessionKind session,
                                                 std::unique_ptr<PermissionsProbe> xwayland,
                                                 Backends backends, WaylandShortcutSetup* shortcuts)
    : m_session(std::move(session)), m_xwayland(std::move(xwayland)), m_backends(std::move(backends)),
      m_shortcuts(shortcuts), m_watching(std::make_unique<QObject>()) {
    // The handler captures this, so it is tied to m_watching, which is declared last and therefore
    // destroyed before the other members.
    if (m_backends.watch)
        m_backends.watch(m_watching.get(), [this] { notifyChanged(); });
    if (m_shortcuts)
        QObject::connect(m_shortcuts, &WaylandShortcutSetup::changed, m_shortcuts,
                         [this] { notifyChanged(); });
}

WaylandPermissionsProbe::~WaylandPermissionsProbe() {
    // The connection's context is the setup, not this probe, so it would outlive the probe and
    // call into freed memory unless it is cut here.
    if (m_shortcuts)
        QObject::disconnect(m_shortcuts, &WaylandShortcutSetup::changed, m_shortcuts, nullptr);
}

MicrophoneStatus WaylandPermissionsProbe::microphoneStatus() {
    return m_xwayland->microphoneStatus();
}

QString WaylandPermissionsProbe::inputControlProblem() {
    return m_xwayland->inputControlProblem();
}

CapabilityStatus WaylandPermissionsProbe::capabilityStatus(Capability capability) {
    const CapabilityStatus xwayland = m_xwayland->capabilityStatus(capability);
    // The desktop's answer counts only on top of a working XWayland: if typing fails there, a
    // ready typing backend is not even asked.
    if (!xwayland.works())
        return xwayland;
    switch (capability) {
    case Capability::shortcut:
        if (m_shortcuts)
            return m_shortcuts->status();
        return {CapabilityStatus::State::needsAction,
                QStringLiteral(
                    "On %1 the shortcut reaches Voxtrel only while an X11 app has the focus. Set it up "
                    "in your desktop’s keyboard settings to run “voxtrel --toggle”.")
                    .arg(desktopOrWayland(m_session)),
                CapabilityStatus::Action::openKeyboardSettings,
                {}};
    case Capability::typing:
        if (m_backends.typing)
            return m_backends.typing();
        return CapabilityStatus::unavailable(
            QStringLiteral("On %1 Voxtrel can type only into X11 apps; in other apps the text stays on the "
                           "clipboard for you to paste with Ctrl+V.")
                .arg(desktopOrWayland(m_session)));
    case Capability::focusedApp:
        if (m_backends.focusedApp)
            return m_backends.focusedApp();
        return CapabilityStatus::unavailable(
            QStringLiteral("Not available on %1: Voxtrel can’t tell which app is in front, so per-app "
                           "modes don’t switch by themselves.")
                .arg(desktopOrWayland(m_session)));
    }
    // Reached only by a value with no case above; it keeps XWayland's answer.
    return xwayland;
}

QCoro::Task<QString> WaylandPermissionsProbe::fix(Capability capability) {
    if (capability == Capability::shortcut && m_shortcuts)
        co_return co_await m_shortcuts->fix();
    if (capability == Capability::typing && m_backends.fixTyping) {
        // The probe may go while the desktop's dialog is open; its backends are copied.
        const auto fixTyping = m_backends.fixTyping;
        co_return co_await fixTyping();
    }
    // Empty means no error to show, which also covers a capability with nothing to run, such as
    // the focused app.
    co_return QString();
}

} // namespace kelvo
