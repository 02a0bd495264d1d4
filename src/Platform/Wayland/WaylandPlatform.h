#pragma once

#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/Platform.h"
#include "Platform/SessionKind.h"

#include <QDBusConnection>

#include <memory>

namespace kelvo {

class AtspiFocusTracker;
class ChordKeyboard;
class CompositorKeymap;
class GlobalShortcutsPortal;
class RemoteDesktopKeyboard;
class WaylandConnection;
class WaylandShortcutSetup;
class Workspace;
class X11Platform;

// The backends for a Wayland session. The windows and the pop-up stay on XWayland, and so does the
// clipboard unless the compositor offers clipboard control (wlroots compositors, which bridge
// XWayland's clipboard to Wayland clients only while an X11 window has the focus), so most services
// are the X11 ones made on the XWayland display. What XWayland cannot do — see keys pressed in native Wayland
// windows, type into them, tell which native window has the focus — is done per capability with
// the means this desktop offers, and the permissions probe reports each capability as it is.
class WaylandPlatform final : public Platform {
public:
    // `session` is a Wayland session (SessionKind::Server::wayland); the desktop's portals are
    // reached on `bus`.
    WaylandPlatform(SessionKind session, MicrophoneProbe microphone,
                    QDBusConnection bus = QDBusConnection::sessionBus());
    ~WaylandPlatform() override;

    const SessionKind& session() const { return m_session; }

    QString name() const override;
    std::unique_ptr<KeyEventSource> makeKeySource() override;
    std::unique_ptr<Pasteboard> makePasteboard() override;
    std::unique_ptr<KeyInjector> makeKeyInjector() override;
    std::unique_ptr<SelectionReader> makeSelectionReader() override;
    std::unique_ptr<Workspace> makeWorkspace() override;
    std::unique_ptr<PermissionsProbe> makePermissionsProbe() override;
    std::unique_ptr<SettingsLauncher> makeSettingsLauncher() override;
    std::unique_ptr<LoginItem> makeLoginItem() override;
    std::unique_ptr<RecorderKeySource> makeRecorderKeySource() override;

private:
    SessionKind m_session;
    MicrophoneProbe m_microphone;
    QDBusConnection m_bus;
    // The X11 services on XWayland; a null set when the session has no XWayland.
    std::unique_ptr<Platform> m_xwayland;
    DesktopEntryIndex m_entries;
    // This app's own Wayland client connection; null when no compositor could be reached.
    std::unique_ptr<WaylandConnection> m_wayland;
    QString m_waylandError;
    std::unique_ptr<CompositorKeymap> m_keymap;
    // GNOME: whether the focused widget is a terminal, from the accessibility bus.
    std::shared_ptr<AtspiFocusTracker> m_focusRole;
    // The keyboard that reaches native Wayland windows (virtual keyboard or portal); may be null.
    std::shared_ptr<ChordKeyboard> m_keyboard;
    RemoteDesktopKeyboard* m_portalKeyboard = nullptr; // m_keyboard when it is the portal's
    // Which application is in front, shared by the key injector and the app's workspace.
    std::unique_ptr<Workspace> m_focus;
    // The GlobalShortcuts portal session, once the desktop answered that it offers the portal.
    std::unique_ptr<GlobalShortcutsPortal> m_shortcutsPortal;
    std::unique_ptr<WaylandShortcutSetup> m_shortcutSetup;
};

} // namespace kelvo
