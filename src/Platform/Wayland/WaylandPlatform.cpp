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
#include "Platform/Wayland/CompositorKeymap.h"
#include "Platform/Wayland/GlobalShortcutsPortal.h"
#include "Platform/Wayland/GnomeCustomShortcuts.h"
#include "Platform/Wayland/KWinScriptWorkspace.h"
#include "Platform/Wayland/PortalKeyEventSource.h"
#include "Platform/Wayland/RemoteDesktopKeyboard.h"
#include "Platform/Wayland/SwayIpc.h"
#include "Platform/Wayland/TypingCapability.h"
#include "Platform/Wayland/UnavailableWorkspace.h"
#include "Platform/Wayland/WaylandConnection.h"
#include "Platform/Wayland/WaylandKeyEventSource.h"
#include "Platform/Wayland/WaylandKeyInjector.h"
#include "Platform/Wayland/WaylandPermissionsProbe.h"
#include "Platform/Wayland/WaylandShortcutSetup.h"
#include "Platform/Wayland/WlrDataControlPasteboard.h"
#include "Platform/Wayland/WlrToplevelWorkspace.h"
#include "Platform/Wayland/WlrVirtualKeyboard.h"
#include "Platform/Wayland/WorkspaceView.h"
#include "Platform/X11/AtspiFocusTracker.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11WindowProperties.h"
#include "Storage/KeychainStore.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcWaylandPlatform, "com.brisklander.kelvo.platform")
} // namespace

WaylandPlatform::WaylandPlatform(SessionKind session, MicrophoneProbe microphone, QDBusConnection bus)
    : m_session(std::move(session)), m_microphone(std::move(microphone)), m_bus(std::move(bus)) {
    if (m_session.xwayland) {
        m_xwayland = std::make_unique<X11Platform>(m_microphone);
    } else {
        m_xwayland = std::make_unique<NullPlatform>(
            QStringLiteral("This Wayland session has no XWayland (DISPLAY is not set), which Voxtrel needs "
                           "for its windows and the clipboard. Install XWayland or enable it in your "
                           "compositor’s settings."),
            m_microphone);
    }

    // Typing into native windows: the compositor's virtual keyboard where it offers one (wlroots),
    // otherwise the desktop's RemoteDesktop portal (GNOME, KDE), which asks the user once.
    m_wayland = WaylandConnection::open({}, &m_waylandError);
    if (m_wayland && m_wayland->hasGlobal("zwp_virtual_keyboard_manager_v1")) {
        m_keyboard = std::make_shared<WlrVirtualKeyboard>(m_wayland.get());
    } else if (m_session.desktop != SessionKind::Desktop::wlroots) {
        // Chords are sent as the keys of the layout's Latin group, read from the compositor's keymap.
        m_keymap = std::make_unique<CompositorKeymap>(m_wayland.get());
        const std::shared_ptr<const LatinKeycodes> keycodes = m_keymap->shared();
        auto portal = std::make_shared<RemoteDesktopKeyboard>(
            m_bus,
            RemoteDesktopKeyboard::TokenStore{
                [] { return KeychainStore::load(KeychainStore::Key::remoteDesktopRestoreToken); },
                [](const QString& token) {
                    if (!KeychainStore::save(token, KeychainStore::Key::remoteDesktopRestoreToken))
                        qWarning().noquote() << "Could not keep the desktop's typing permission:"
                                             << KeychainStore::lastErrorMessage().value_or(QString());
                },
                [] { KeychainStore::remove(KeychainStore::Key::remoteDesktopRestoreToken); }},
            [keycodes] { return *keycodes; });
        m_portalKeyboard = portal.get();
        m_keyboard = std::move(portal);
    }

    // The application in front: the wlroots toplevel list, a KWin script on KDE; GNOME has no
    // public way to tell.
    if (m_wayland && m_wayland->hasGlobal("zwlr_foreign_toplevel_manager_v1")) {
        m_focus = std::make_unique<WlrToplevelWorkspace>(m_wayland.get(), m_entries);
    } else if (m_session.desktop == SessionKind::Desktop::kde) {
        m_focus = std::make_unique<KWinScriptWorkspace>(m_bus, m_entries);
    } else {
        m_focus = std::make_unique<UnavailableWorkspace>(
            m_session.desktop == SessionKind::Desktop::gnome
                ? QStringLiteral("GNOME on Wayland doesn’t tell apps which window is in front.")
                : QStringLiteral("This Wayland desktop doesn’t tell apps which window is in front."));
    }

    // The global shortcut: the desktop's portal where it offers one; otherwise GNOME's own custom
    // shortcuts on GNOME, the compositor's configuration on wlroots. The portal is asked without
    // waiting: one that starts with the session may answer only after seconds, and the app must not
    // wait for it, nor settle for the fallback because it was slow. Until it answers, the XWayland
    // grab serves and the shortcut's status says the desktop is being asked.
    std::unique_ptr<GnomeCustomShortcuts> gnome;
    if (m_session.desktop == SessionKind::Desktop::gnome)
        gnome = std::make_unique<GnomeCustomShortcuts>();
    m_shortcutSetup = std::make_unique<WaylandShortcutSetup>(m_session, nullptr, std::move(gnome));
    m_shortcutSetup->setLookingForPortal(true);
    GlobalShortcutsPortal::askOffered(m_bus, m_shortcutSetup.get(), [this](bool offered) {
        if (offered) {
            m_shortcutsPortal = std::make_unique<GlobalShortcutsPortal>(m_bus);
            m_shortcutSetup->adoptPortal(m_shortcutsPortal.get());
        }
        m_shortcutSetup->setLookingForPortal(false);
        qCInfo(lcWaylandPlatform).noquote()
            << "Global shortcut:" << (offered ? "GlobalShortcuts portal" : "desktop keybinding");
    });
}

WaylandPlatform::~WaylandPlatform() = default;

QString WaylandPlatform::name() const {
    return m_session.desktopName.isEmpty() ? QStringLiteral("Wayland")
                                           : QStringLiteral("Wayland (%1)").arg(m_session.desktopName);
}

std::unique_ptr<KeyEventSource> WaylandPlatform::makeKeySource() {
    if (m_shortcutsPortal) {
        auto portal = std::make_unique<PortalKeyEventSource>(*m_shortcutsPortal);
        m_shortcutSetup->setPortalSource(portal.get());
        return std::make_unique<WaylandKeyEventSource>(std::move(portal), m_shortcutSetup.get());
    }
    // A grab on the XWayland root sees keys only while an X11 window has the focus; it still helps
    // there, and the shortcut's status says what the desktop needs for everywhere else. The source
    // moves to the portal if the desktop answers later that it offers one.
    return std::make_unique<WaylandKeyEventSource>(m_xwayland->makeKeySource(), m_shortcutSetup.get());
}

std::unique_ptr<Pasteboard> WaylandPlatform::makePasteboard() {
    // XWayland's CLIPBOARD reaches native Wayland apps only while an X11 window has the focus on
    // wlroots compositors; their clipboard control sets it for every app.
    if (m_wayland && m_wayland->hasGlobal("zwlr_data_control_manager_v1")) {
        auto ownX11 = []() -> std::optional<PasteboardSnapshot> {
            auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
            QClipboard* clipboard = app ? QGuiApplication::clipboard() : nullptr;
            if (!clipboard || !clipboard->ownsClipboard())
                return std::nullopt;
            PasteboardSnapshot snapshot;
            if (const QMimeData* data = clipboard->mimeData()) {
                for (const QString& format : data->formats())
                    snapshot.entries.append({format, data->data(format)});
            }
            return snapshot;
        };
        auto pasteboard = std::make_unique<WlrDataControlPasteboard>(m_wayland.get(), std::move(ownX11));
        if (pasteboard->problem().isEmpty()) {
            qCInfo(lcWaylandPlatform) << "Clipboard: the compositor's data control";
            return pasteboard;
        }
        qCWarning(lcWaylandPlatform).noquote() << pasteboard->problem()
                                               << "The clipboard stays on XWayland, which native apps see "
                                                  "only while an X11 window has the focus.";
    }
    return m_xwayland->makePasteboard();
}

std::unique_ptr<KeyInjector> WaylandPlatform::makeKeyInjector() {
    // XTest types into XWayland windows as on X11; the desktop's keyboard reaches the native ones.
    auto* x11 = dynamic_cast<X11Platform*>(m_xwayland.get());
    X11Connection* connection = x11 ? x11->connection() : nullptr;
    Workspace* focus = m_focus.get();
    WaylandKeyInjector::Parts parts;
    parts.keyboard = m_keyboard;
    parts.xwayland = m_xwayland->makeKeyInjector();
    parts.xwaylandWindowFocused = [connection] {
        return connection && X11WindowProperties(*connection).activeWindow().has_value();
    };
    parts.focusedApplicationID = [focus] {
        const auto front = focus->frontmostApplication();
        return front ? front->bundleID : QString();
    };
    // sway says which process runs the focused window, so a terminal with an app id of its own
    // still gets the terminal's chord.
    if (const QString swaySocket = SessionEnvironment::fromProcess().swaySocket; !swaySocket.isEmpty())
        parts.focusedProcessID = [ipc = SwayIpc(swaySocket)] { return ipc.focusedProcessID(); };
    // GNOME does not say which app is in front; the accessibility bus says whether the focused
    // widget is a terminal, where the app reports its focus there. Where nothing is known,
    // Ctrl+Shift+V pastes in GTK text fields, browsers and terminals alike, where Ctrl+V would reach
    // a terminal's program as a literal ^V.
    if (m_session.desktop == SessionKind::Desktop::gnome) {
        if (!m_focusRole)
            m_focusRole = std::make_shared<AtspiFocusTracker>();
        parts.focusedFamilyHint = [tracker = m_focusRole] { return tracker->family(); };
        parts.unknownFamily = ClipboardChords::Family::terminal;
    }
    return std::make_unique<WaylandKeyInjector>(std::move(parts));
}

std::unique_ptr<SelectionReader> WaylandPlatform::makeSelectionReader() {
    // AT-SPI works on Wayland too; the PRIMARY fallback sees XWayland clients.
    return m_xwayland->makeSelectionReader();
}

std::unique_ptr<Workspace> WaylandPlatform::makeWorkspace() {
    // _NET_ACTIVE_WINDOW on XWayland knows only X11 windows; the desktop's own list knows them all.
    return std::make_unique<WorkspaceView>(*m_focus);
}

std::unique_ptr<PermissionsProbe> WaylandPlatform::makePermissionsProbe() {
    WaylandPermissionsProbe::Backends backends;
    TypingCapability::attach(backends, m_keyboard, m_portalKeyboard);
    Workspace* focus = m_focus.get();
    const bool gnome = m_session.desktop == SessionKind::Desktop::gnome;
    backends.focusedApp = [focus, gnome]() -> CapabilityStatus {
        const QString reason = focus->frontmostUnavailableReason();
        if (reason.isEmpty())
            return CapabilityStatus::ready(QStringLiteral("Voxtrel sees which app is in front."));
        QString detail = QStringLiteral("Not available on this desktop: ") + reason +
                         QStringLiteral(" Per-app modes don’t switch by themselves.");
        if (gnome)
            detail += QStringLiteral(" Voxtrel pastes with Ctrl+Shift+V, which works in text fields and "
                                     "terminals alike.");
        return CapabilityStatus::unavailable(detail);
    };
    return std::make_unique<WaylandPermissionsProbe>(m_session, m_xwayland->makePermissionsProbe(),
                                                     std::move(backends), m_shortcutSetup.get());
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
