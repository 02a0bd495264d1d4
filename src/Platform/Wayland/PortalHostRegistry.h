#pragma once

#include <QDBusConnection>
#include <QString>

namespace kelvo {

// Tells the desktop's portal which application this unsandboxed process is
// (org.freedesktop.host.portal.Registry), so the portal keys its permissions and KDE Plasma its
// shortcut component by the app id instead of by whatever systemd scope Voxtrel was started in
// (none from a terminal, the desktop entry's from the menu). The portal takes the registration
// only before the connection's first portal call, so the portals are reached on a connection of
// their own that registers as soon as it is opened.
class PortalHostRegistry {
public:
    // The app id the portal is given: the basename of Voxtrel's desktop entry.
    static QString appId();

    // Registers `appId` for `bus` without waiting for the answer. Portals before the interface
    // existed answer with an unknown-interface error, which is logged (debug) and otherwise
    // ignored: they identify the app by its systemd scope.
    static void registerApp(const QDBusConnection& bus, const QString& appId);

    // The session-bus connection the desktop's portals are reached on, opened (and registered)
    // on the first call.
    static QDBusConnection portalConnection();
};

} // namespace kelvo
