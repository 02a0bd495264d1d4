#include "Platform/Wayland/WaylandPlatform.h"

#include "Hotkey/KeyEventSource.h"
#include "Hotkey/RecorderKeySource.h"
#include "Injection/KeyInjector.h"
#include "Injection/Pasteboard.h"
#include "Injection/SelectionReader.h"
#include "Injection/Workspace.h"
#include "Permissions/LoginItem.h"
#include "Permissions/PermissionsProbe.h"
#include "Permissions/SettingsLauncher.h"
#include "Platform/NullPlatform.h"
#include "Platform/Wayland/WaylandPermissionsProbe.h"
#include "Platform/X11/X11Platform.h"

namespace kelvo {

WaylandPlatform::WaylandPlatform(SessionKind session, MicrophoneProbe microphone)
    : m_session(std::move(session)), m_microphone(std::move(microphone)) {
    if (m_session.xwayland) {
        m_xwayland = std::make_unique<X11Platform>(m_microphone);
    } else {
        m_xwayland = std::make_unique<NullPlatform>(
            QStringLiteral("This Wayland session has no XWayland (DISPLAY is not set), which Voxtrel needs "
                           "for its windows and the clipboard. Install XWayland or enable it in your "
                           "compositor’s settings."),
            m_microphone);
    }
}

WaylandPlatform::~WaylandPlatform() = default;

QString WaylandPlatform::name() const {
    return m_session.desktopName.isEmpty() ? QStringLiteral("Wayland")
                                           : QStringLiteral("Wayland (%1)").arg(m_session.desktopName);
}

std::unique_ptr<KeyEventSource> WaylandPlatform::makeKeySource() {
    // A grab on the XWayland root sees keys only while an X11 window has the focus; it still helps
    // there, and the probe reports that the shortcut needs the desktop's help everywhere else.
    return m_xwayland->makeKeySource();
}

std::unique_ptr<Pasteboard> WaylandPlatform::makePasteboard() {
    return m_xwayland->makePasteboard();
}

std::unique_ptr<KeyInjector> WaylandPlatform::makeKeyInjector() {
    // XTest reaches XWayland clients only.
    return m_xwayland->makeKeyInjector();
}

std::unique_ptr<SelectionReader> WaylandPlatform::makeSelectionReader() {
    // AT-SPI works on Wayland too; the PRIMARY fallback sees XWayland clients.
    return m_xwayland->makeSelectionReader();
}

std::unique_ptr<Workspace> WaylandPlatform::makeWorkspace() {
    // _NET_ACTIVE_WINDOW on XWayland knows only X11 windows.
    return m_xwayland->makeWorkspace();
}

std::unique_ptr<PermissionsProbe> WaylandPlatform::makePermissionsProbe() {
    return std::make_unique<WaylandPermissionsProbe>(m_session, m_xwayland->makePermissionsProbe());
}

std::unique_ptr<SettingsLauncher> WaylandPlatform::makeSettingsLauncher() {
    return m_xwayland->makeSettingsLauncher();
}

std::unique_ptr<LoginItem> WaylandPlatform::makeLoginItem() {
    return m_xwayland->makeLoginItem();
}

std::unique_ptr<RecorderKeySource> WaylandPlatform::makeRecorderKeySource() {
    // The recorder reads keys pressed in this app's own windows, which live on XWayland.
    return m_xwayland->makeRecorderKeySource();
}

} // namespace kelvo
