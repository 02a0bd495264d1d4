/*
 * Checks how a desktop session is recognised from environment strings and what follows from it:
 * which backend is built and which capabilities its permissions probe reports. Detection is tested
 * as a table over plain SessionEnvironment values, so it needs no real display. The null backend
 * and the Wayland probe are then driven directly, with fakes where they depend on something else.
 * The last test goes through Platform::create, which reads the real process environment, so it has
 * to save, clear and restore variables around its body.
 */
#include "Hotkey/KeyEventSource.h"
#include "Hotkey/RecorderKeySource.h"
#include "Injection/Workspace.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Platform/NullPlatform.h"
#include "Platform/Platform.h"
#include "Platform/SessionKind.h"
#include "Platform/Wayland/WaylandPermissionsProbe.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Server = SessionKind::Server;
using Desktop = SessionKind::Desktop;

// One row of the detection table: the environment going in and the SessionKind fields expected
// out. `what` is printed with a failed check, since the rows share one set of assertions.
struct DetectCase {
    const char* what;
    SessionEnvironment env;
    Server server;
    Desktop desktop;
    const char* desktopName;
    bool xwayland;
};

// The rows pin down the precedence. A Wayland display beats an X11 one, a session type of
// "wayland" is enough without any display, and a sway socket or Hyprland instance names the
// desktop when currentDesktop is empty. An X11 display inside a Wayland session means XWayland:
// "wayland-1" with ":0" gives server wayland and xwayland true, while ":0" under "x11" leaves
// xwayland false.
TEST(SessionKindTest, PicksTheDisplayServerAndDesktopFromTheEnvironment) {
    // sessionType, waylandDisplay, x11Display, currentDesktop, swaySocket, hyprlandInstance
    const DetectCase cases[] = {
        {"plain X11", {"x11", "", ":0", "XFCE", "", ""}, Server::x11, Desktop::other, "XFCE", false},
        {"GNOME on Wayland with XWayland",
         {"wayland", "wayland-0", ":0", "GNOME", "", ""},
         Server::wayland,
         Desktop::gnome,
         "GNOME",
         true},
        {"Ubuntu's desktop list",
         {"wayland", "wayland-0", ":1", "ubuntu:GNOME", "", ""},
         Server::wayland,
         Desktop::gnome,
         "GNOME",
         true},
        {"WAYLAND_DISPLAY wins over DISPLAY",
         {"", "wayland-1", ":0", "KDE", "", ""},
         Server::wayland,
         Desktop::kde,
         "KDE Plasma",
         true},
        {"session type alone says Wayland",
         {"wayland", "", "", "sway", "", ""},
         Server::wayland,
         Desktop::wlroots,
         "sway",
         false},
        {"sway without XDG_CURRENT_DESKTOP",
         {"", "wayland-1", "", "", "/run/user/1000/sway-ipc.sock", ""},
         Server::wayland,
         Desktop::wlroots,
         "sway",
         false},
        {"Hyprland by its instance",
         {"wayland", "wayland-1", ":1", "", "", "abc"},
         Server::wayland,
         Desktop::wlroots,
         "Hyprland",
         true},
        {"names compare without case",
         {"Wayland", "", ":0", "hyprland", "", ""},
         Server::wayland,
         Desktop::wlroots,
         "Hyprland",
         true},
        {"a tty with a stale desktop name",
         {"tty", "", "", "GNOME", "", ""},
         Server::none,
         Desktop::other,
         "",
         false},
        {"nothing at all", {}, Server::none, Desktop::other, "", false},
    };
    for (const DetectCase& c : cases) {
        const SessionKind kind = SessionKind::detect(c.env);
        EXPECT_EQ(kind.server, c.server) << c.what;
        EXPECT_EQ(kind.desktop, c.desktop) << c.what;
        EXPECT_EQ(kind.desktopName, QString::fromUtf8(c.desktopName)) << c.what;
        EXPECT_EQ(kind.xwayland, c.xwayland) << c.what;
        // `problem` is empty exactly when a display server was found, so it can be used as the
        // test for a usable session.
        EXPECT_EQ(kind.problem.isEmpty(), c.server != Server::none) << c.what;
    }
}

// The null platform hands out real objects rather than null ones; the refusal shows only in what
// their methods return.
TEST(NullPlatformTest, EveryServiceFailsAtOnceWithTheReason) {
    const QString reason = QStringLiteral("No desktop session.");
    NullPlatform platform(reason, [] { return MicrophoneStatus::authorized; });

    auto keys = platform.makeKeySource();
    EXPECT_FALSE(keys->install([](const KeyEvent&) { return true; }));
    // A request with one trigger yields the reason once. The empty request on the next line has
    // nothing to refuse, so its list of problems is empty.
    EXPECT_EQ(keys->setGrabs({Trigger::defaultDictation(), std::nullopt, false}), QStringList{reason});
    EXPECT_TRUE(keys->setGrabs({}).isEmpty()) << "releasing everything is no problem";
    EXPECT_FALSE(platform.makeRecorderKeySource()->install([](const KeyEvent&) { return true; }));
    EXPECT_FALSE(platform.makeWorkspace()->frontmostApplication());

    auto probe = platform.makePermissionsProbe();
    EXPECT_EQ(probe->microphoneStatus(), MicrophoneStatus::authorized)
        << "the microphone is the sound server's";
    for (Capability capability : {Capability::shortcut, Capability::typing, Capability::focusedApp}) {
        const CapabilityStatus status = probe->capabilityStatus(capability);
        EXPECT_EQ(status.state, CapabilityStatus::State::unavailable);
        EXPECT_EQ(status.detail, reason);
    }
    FakeSettingsLauncher launcher;
    // The reason also has to come through the manager word for word, from the NullPlatform
    // constructor by way of the probe.
    PermissionsManager permissions(*probe, launcher);
    EXPECT_FALSE(permissions.accessibilityTrusted());
    EXPECT_EQ(permissions.accessibilityProblem(), reason);
}

// The Wayland probe wraps a second probe that answers for XWayland. While the inner one reports no
// problem, the session kind decides each answer; once it reports one, that text replaces all
// three.
TEST(WaylandPermissionsProbeTest, ReportsWhatXWaylandCannotDoAndPassesOnWhatItCannotReach) {
    SessionEnvironment env;
    env.waylandDisplay = QStringLiteral("wayland-0");
    env.x11Display = QStringLiteral(":0");
    env.currentDesktop = QStringLiteral("GNOME");
    auto xwayland = std::make_unique<FakePermissionsProbe>();
    // Taken before ownership moves into the probe, so that the test can still change the fake's
    // answers; valid as long as `probe` lives.
    FakePermissionsProbe* xprobe = xwayland.get();
    WaylandPermissionsProbe probe(SessionKind::detect(env), std::move(xwayland));

    // XWayland answers for its own windows only: native Wayland windows stay out of reach.
    EXPECT_EQ(probe.capabilityStatus(Capability::shortcut).state, CapabilityStatus::State::needsAction);
    EXPECT_EQ(probe.capabilityStatus(Capability::typing).state, CapabilityStatus::State::unavailable);
    const CapabilityStatus focus = probe.capabilityStatus(Capability::focusedApp);
    EXPECT_EQ(focus.state, CapabilityStatus::State::unavailable);
    EXPECT_TRUE(focus.detail.contains(QStringLiteral("Not available on GNOME")))
        << focus.detail.toStdString();
    EXPECT_TRUE(probe.inputControlProblem().isEmpty()) << "XWayland works: the monitor starts, keys go out";

    // When XWayland itself cannot be reached, its reason is the one shown.
    xprobe->inputProblem = QStringLiteral("No X11 display.");
    // The same probe is asked again after the fake changed, so its answers must be worked out on
    // each call and not kept from construction.
    for (Capability capability : {Capability::shortcut, Capability::typing, Capability::focusedApp})
        EXPECT_EQ(probe.capabilityStatus(capability), CapabilityStatus::unavailable(xprobe->inputProblem));
    xprobe->microphone = MicrophoneStatus::denied;
    EXPECT_EQ(probe.microphoneStatus(), MicrophoneStatus::denied);
}

TEST(PlatformCreateTest, ChoosesTheBackendSetFromTheProcessEnvironment) {
    const char* names[] = {"XDG_SESSION_TYPE",    "WAYLAND_DISPLAY", "DISPLAY",
                           "XDG_CURRENT_DESKTOP", "SWAYSOCK",        "HYPRLAND_INSTANCE_SIGNATURE"};
    QHash<QByteArray, QByteArray> saved;
    for (const char* name : names) {
        // Unset and empty are different states, so only variables that were set are saved; the
        // others are unset again at the end.
        if (qEnvironmentVariableIsSet(name))
            saved.insert(name, qgetenv(name));
        qunsetenv(name);
    }
    // Declared after `names` and `saved`, which it captures by reference, so it runs before they
    // are destroyed. Without it later tests in the same process would see this test's environment.
    const auto restore = qScopeGuard([&] {
        for (const char* name : names) {
            if (saved.contains(name))
                qputenv(name, saved.value(name));
            else
                qunsetenv(name);
        }
    });
    const auto microphone = [] { return MicrophoneStatus::authorized; };

    // With all six variables cleared no display server is detected, whatever desktop the test
    // itself runs on, and the null backend is chosen.
    std::unique_ptr<Platform> none = Platform::create(microphone);
    EXPECT_EQ(none->name(), "none");
    const CapabilityStatus shortcut = none->makePermissionsProbe()->capabilityStatus(Capability::shortcut);
    EXPECT_EQ(shortcut.state, CapabilityStatus::State::unavailable);
    EXPECT_TRUE(shortcut.detail.contains(QStringLiteral("no desktop session")))
        << shortcut.detail.toStdString();

    // A Wayland session without XWayland: the Wayland set, which says what is missing.
    qputenv("WAYLAND_DISPLAY", "wayland-9");
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    // DISPLAY is still unset, so typing is unavailable and the detail has to name XWayland as the
    // missing part.
    std::unique_ptr<Platform> wayland = Platform::create(microphone);
    EXPECT_EQ(wayland->name(), "Wayland (sway)");
    const CapabilityStatus typing = wayland->makePermissionsProbe()->capabilityStatus(Capability::typing);
    EXPECT_EQ(typing.state, CapabilityStatus::State::unavailable);
    EXPECT_TRUE(typing.detail.contains(QStringLiteral("XWayland"))) << typing.detail.toStdString();
}

} // namespace
} // namespace kelvo
