/*
 * Works out the display server and desktop from environment values alone, without contacting
 * either. Wayland is tested before X11, and findDesktop() then fills in the desktop for whichever
 * was found; with neither, only a message for the user is set.
 */
#include "Platform/SessionKind.h"

#include <QStringList>

namespace kelvo {

namespace {

struct KnownDesktop {
    const char* token; // as written in XDG_CURRENT_DESKTOP, compared without case
    SessionKind::Desktop desktop;
    const char* name;
};

// The names desktops put in XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE", "sway", "Hyprland", …).
constexpr KnownDesktop knownDesktops[] = {
    {"GNOME", SessionKind::Desktop::gnome, "GNOME"},
    {"GNOME-Classic", SessionKind::Desktop::gnome, "GNOME"},
    {"KDE", SessionKind::Desktop::kde, "KDE Plasma"},
    {"sway", SessionKind::Desktop::wlroots, "sway"},
    {"Hyprland", SessionKind::Desktop::wlroots, "Hyprland"},
    {"river", SessionKind::Desktop::wlroots, "river"},
    {"Wayfire", SessionKind::Desktop::wlroots, "Wayfire"},
    {"labwc", SessionKind::Desktop::wlroots, "labwc"},
    {"wlroots", SessionKind::Desktop::wlroots, "wlroots"},
};

// The order of the variable decides, not that of the table: "ubuntu:GNOME" finds no row for
// "ubuntu", then matches "GNOME". Whole names are compared, which is why "GNOME-Classic" has a row
// of its own.
void findDesktop(const SessionEnvironment& env, SessionKind& kind) {
    const QStringList tokens = env.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        for (const KnownDesktop& known : knownDesktops) {
            if (token.compare(QLatin1String(known.token), Qt::CaseInsensitive) == 0) {
                kind.desktop = known.desktop;
                kind.desktopName = QString::fromLatin1(known.name);
                return;
            }
        }
    }
    // Compositors that leave XDG_CURRENT_DESKTOP unset still announce their own control socket.
    if (!env.swaySocket.isEmpty()) {
        kind.desktop = SessionKind::Desktop::wlroots;
        kind.desktopName = QStringLiteral("sway");
    } else if (!env.hyprlandInstance.isEmpty()) {
        kind.desktop = SessionKind::Desktop::wlroots;
        kind.desktopName = QStringLiteral("Hyprland");
    } else if (!tokens.isEmpty()) {
        // An unknown desktop keeps its default kind but still gets a name: "foo:Bar" yields "Bar".
        kind.desktopName = tokens.last();
    }
}

} // namespace

SessionKind SessionKind::detect(const SessionEnvironment& env) {
    SessionKind kind;
    // Either sign is enough, so a session type that is missing or says "tty" still counts as
    // Wayland when WAYLAND_DISPLAY is set. DISPLAY cannot decide first, because XWayland sets it
    // too.
    const bool waylandSession = env.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
                                !env.waylandDisplay.isEmpty();
    if (waylandSession) {
        kind.server = Server::wayland;
        kind.xwayland = !env.x11Display.isEmpty();
        findDesktop(env, kind);
        return kind;
    }
    if (!env.x11Display.isEmpty()) {
        kind.server = Server::x11;
        findDesktop(env, kind);
        return kind;
    }
    // A session type of "x11" without DISPLAY also ends here, since there is no display to connect
    // to.
    kind.problem = QStringLiteral(
        "Voxtrel found no desktop session (neither WAYLAND_DISPLAY nor DISPLAY is set), so it can’t watch "
        "shortcuts, type into apps or see the focused app. Start Voxtrel from inside your desktop session.");
    return kind;
}

} // namespace kelvo
