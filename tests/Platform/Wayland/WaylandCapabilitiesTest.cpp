// The shortcut, typing and focused-app states a Wayland session reports, per desktop: KDE with the
// GlobalShortcuts portal (a fake one on a private bus), sway (the configuration line), GNOME
// without the portal (its custom shortcut, written after the user asked), and a desktop that
// offers nothing known. XWayland itself is a fake probe that works.
#include "FakePortalTest.h"
#include "Hotkey/FakeKeyEventSource.h"
#include "Hotkey/TriggerMonitor.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Platform/Desktop/GioHeaders.h"
#include "Platform/Wayland/GlobalShortcutsPortal.h"
#include "Platform/Wayland/GnomeCustomShortcuts.h"
#include "Platform/Wayland/PortalKeyEventSource.h"
#include "Platform/Wayland/WaylandKeyEventSource.h"
#include "Platform/Wayland/WaylandPermissionsProbe.h"
#include "Platform/Wayland/WaylandShortcutSetup.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using State = CapabilityStatus::State;
using Action = CapabilityStatus::Action;

using test::waitFor;

SessionKind waylandSession(SessionKind::Desktop desktop, const char* name) {
    SessionKind session;
    session.server = SessionKind::Server::wayland;
    session.desktop = desktop;
    session.desktopName = QString::fromLatin1(name);
    session.xwayland = true;
    return session;
}

const Trigger ctrlAltD = Trigger::keyCombo(
    2, TriggerModifiers(TriggerModifiers::control | TriggerModifiers::option), QStringLiteral("D"));

// The platform's pieces for one session: the shortcut setup, the key source the monitor drives,
// and the probe the permissions page reads.
struct WaylandRig {
    WaylandRig(SessionKind session, GlobalShortcutsPortal* portal,
               std::unique_ptr<GnomeCustomShortcuts> gnome = {})
        : setup(session, portal, std::move(gnome)) {
        std::unique_ptr<KeyEventSource> inner;
        if (portal) {
            auto source = std::make_unique<PortalKeyEventSource>(*portal);
            setup.setPortalSource(source.get());
            inner = std::move(source);
        } else {
            auto source = std::make_unique<FakeKeyEventSource>();
            grab = source.get();
            inner = std::move(source);
        }
        keys = std::make_unique<WaylandKeyEventSource>(std::move(inner), &setup);
        auto xwayland = std::make_unique<FakePermissionsProbe>();
        probe = std::make_unique<WaylandPermissionsProbe>(session, std::move(xwayland),
                                                          WaylandPermissionsProbe::Backends{}, &setup);
        monitor = std::make_unique<TriggerMonitor>(keys.get());
        monitor->setTrigger(ctrlAltD);
    }
    WaylandShortcutSetup setup;
    FakeKeyEventSource* grab = nullptr; // the XWayland grab's stand-in, while it serves
    std::unique_ptr<WaylandKeyEventSource> keys;
    std::unique_ptr<WaylandPermissionsProbe> probe;
    std::unique_ptr<TriggerMonitor> monitor;
};

// KDE with a fake GlobalShortcuts portal on a private bus, which binds the dictation shortcut to
// Meta+Shift+D.
class WaylandCapabilitiesKdeTest : public test::FakePortalTest {
protected:
    void SetUp() override {
        FakePortalTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            portalService->assignTrigger(QStringLiteral("toggle-dictation"), QStringLiteral("Meta+Shift+D"));
    }

    // Waits for the shortcut's status to show the desktop's binding.
    static void expectBound(const WaylandRig& rig) {
        ASSERT_TRUE(waitFor(
            [&] { return rig.probe->capabilityStatus(Capability::shortcut).state == State::byDesktop; }));
        EXPECT_EQ(rig.probe->capabilityStatus(Capability::shortcut).detail,
                  QStringLiteral("Bound by KDE Plasma to Meta+Shift+D."));
    }
};

TEST_F(WaylandCapabilitiesKdeTest, ThePortalReportsTheTriggerTheDesktopBound) {
    GlobalShortcutsPortal portal(app);
    WaylandRig rig(waylandSession(SessionKind::Desktop::kde, "KDE Plasma"), &portal);
    int changes = 0;
    rig.probe->setChangeHandler([&] { ++changes; });

    ASSERT_TRUE(rig.monitor->start());
    expectBound(rig);
    EXPECT_GT(changes, 0) << "the bind's end is reported without being asked";
    EXPECT_TRUE(rig.probe->inputControlProblem().isEmpty()) << "XWayland works, so the monitor may start";
}

// The desktop's portal answers only after the app has started (it starts with the session): until
// then the grab serves and the status says the desktop is being asked; then the shortcut moves to
// the portal, which binds the user's shortcut and reports releases, so holding works from then on.
TEST_F(WaylandCapabilitiesKdeTest, APortalThatAnswersLateTakesTheShortcutOverFromTheGrab) {
    std::unique_ptr<GlobalShortcutsPortal> portal;
    WaylandRig rig(waylandSession(SessionKind::Desktop::kde, "KDE Plasma"), nullptr);
    int toggles = 0;
    rig.monitor->onToggle = [&] { ++toggles; };

    rig.setup.setLookingForPortal(true);
    ASSERT_TRUE(rig.monitor->start());
    const CapabilityStatus asking = rig.probe->capabilityStatus(Capability::shortcut);
    EXPECT_EQ(asking.state, State::needsAction);
    EXPECT_TRUE(asking.waiting);
    EXPECT_EQ(asking.detail, QStringLiteral("Asking KDE Plasma whether it binds shortcuts for apps…"));
    ASSERT_TRUE(rig.grab->isInstalled());
    EXPECT_FALSE(rig.monitor->holdAvailable());
    rig.grab->announceProblems({QStringLiteral("Ctrl+Alt+D is taken.")});
    EXPECT_EQ(rig.monitor->grabProblems(), QStringList{QStringLiteral("Ctrl+Alt+D is taken.")})
        << "the grab's own reports reach the monitor";

    std::optional<bool> offered;
    QObject context;
    GlobalShortcutsPortal::askOffered(app, &context, [&](bool answer) { offered = answer; });
    ASSERT_TRUE(waitFor([&] { return offered.has_value(); }));
    ASSERT_TRUE(*offered);
    portal = std::make_unique<GlobalShortcutsPortal>(app);
    rig.setup.adoptPortal(portal.get());
    rig.setup.setLookingForPortal(false);
    rig.grab = nullptr; // the key source let the grab go

    EXPECT_TRUE(rig.monitor->holdAvailable());
    EXPECT_TRUE(rig.monitor->grabProblems().isEmpty());
    expectBound(rig);
    ASSERT_EQ(portalService->binds().size(), 1);
    EXPECT_EQ(portalService->binds()[0]
                  .shortcuts[0]
                  .properties.value(QStringLiteral("preferred_trigger"))
                  .toString(),
              QStringLiteral("CTRL+ALT+d"));
    portalService->activate(QStringLiteral("toggle-dictation"));
    EXPECT_TRUE(waitFor([&] { return toggles == 1; })) << "the portal's activation toggles";
}

// The compositor's lines start or stop, cancel (Esc cannot reach the app for a dictation's length
// there) and switch the mode; a new shortcut gives new lines.
TEST(WaylandCapabilitiesTest, CompositorLinesBindStartCancelAndNextMode) {
    const struct {
        const char* compositor;
        const char* file;
        QStringList starts; // of the three lines, in order
    } cases[] = {
        {"sway",
         "~/.config/sway/config",
         {"bindsym Ctrl+Mod1+d exec ", "bindsym Ctrl+Mod1+Shift+d exec ", "bindsym Ctrl+Mod1+m exec "}},
        {"Hyprland",
         "~/.config/hypr/hyprland.conf",
         {"bind = CTRL ALT, d, exec, ", "bind = CTRL ALT SHIFT, d, exec, ", "bind = CTRL ALT, m, exec, "}},
        {"river",
         "~/.config/river/init",
         {"riverctl map normal Control+Alt d spawn '", "riverctl map normal Control+Alt+Shift d spawn '",
          "riverctl map normal Control+Alt m spawn '"}},
    };
    for (const auto& c : cases) {
        WaylandRig rig(waylandSession(SessionKind::Desktop::wlroots, c.compositor), nullptr);
        rig.monitor->setCycleTrigger(Trigger::defaultCycle());
        ASSERT_TRUE(rig.monitor->start());
        const CapabilityStatus shortcut = rig.probe->capabilityStatus(Capability::shortcut);
        EXPECT_EQ(shortcut.state, State::needsAction) << c.compositor;
        EXPECT_EQ(shortcut.action, Action::copyConfigLine) << c.compositor;
        EXPECT_TRUE(shortcut.detail.contains(QString::fromLatin1(c.file))) << c.compositor;
        const QStringList lines = shortcut.configLine.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << shortcut.configLine.toStdString();
        const QStringList options{"--toggle", "--cancel", "--cycle-mode"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(lines[i].startsWith(c.starts[i])) << lines[i].toStdString();
            EXPECT_TRUE(lines[i].contains(QLatin1Char(' ') + options[i])) << lines[i].toStdString();
        }
    }

    WaylandRig rig(waylandSession(SessionKind::Desktop::wlroots, "sway"), nullptr);
    ASSERT_TRUE(rig.monitor->start());
    rig.monitor->setTrigger(Trigger::defaultDictation());
    EXPECT_EQ(rig.probe->capabilityStatus(Capability::shortcut).configLine.split(QLatin1Char('\n')).size(), 2)
        << "no cycle shortcut, no third line";
    EXPECT_TRUE(rig.probe->capabilityStatus(Capability::shortcut)
                    .configLine.startsWith(QStringLiteral("bindsym Mod1+space")));
    EXPECT_FALSE(rig.monitor->escapeCancels());
    EXPECT_EQ(rig.probe->capabilityStatus(Capability::focusedApp).state, State::unavailable);
}

TEST(WaylandCapabilitiesTest, GnomeWithoutThePortalWritesItsShortcutWhenAsked) {
    QTemporaryDir dir;
    QFile xml(dir.filePath(QStringLiteral("kelvo-test.gschema.xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="custom-keybindings" type="as"><default>[]</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
  </schema>
  <schema id="org.gnome.desktop.wm.keybindings" path="/org/gnome/desktop/wm/keybindings/">
    <key name="activate-window-menu" type="as"><default>['&lt;Alt&gt;space']</default>
      <summary>Activate the window menu</summary></key>
  </schema>
</schemalist>)");
    xml.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("glib-compile-schemas"), {dir.path()}), 0);
    GSettingsSchemaSource* schemas =
        g_settings_schema_source_new_from_directory(dir.path().toUtf8().constData(), nullptr, TRUE, nullptr);
    ASSERT_TRUE(schemas);
    GSettingsBackend* backend = g_memory_settings_backend_new();
    {
        WaylandRig rig(waylandSession(SessionKind::Desktop::gnome, "GNOME"), nullptr,
                       std::make_unique<GnomeCustomShortcuts>(schemas, backend));
        ASSERT_TRUE(rig.monitor->start());
        CapabilityStatus shortcut = rig.probe->capabilityStatus(Capability::shortcut);
        EXPECT_EQ(shortcut.state, State::needsAction);
        EXPECT_EQ(shortcut.action, Action::setUpDesktopShortcut);
        EXPECT_TRUE(shortcut.detail.contains(QStringLiteral("Ctrl+Alt+D"))) << shortcut.detail.toStdString();

        // GNOME's own keybindings decide what is free: the window menu holds Alt+Space.
        EXPECT_EQ(rig.monitor->verdictFor(Trigger::defaultDictation()),
                  ShortcutVerdict::taken(QStringLiteral("GNOME’s “Activate the window menu” shortcut")));
        EXPECT_EQ(rig.monitor->verdictFor(ctrlAltD), ShortcutVerdict::works());

        // Start or stop, cancel and the next mode, written in one go.
        rig.monitor->setCycleTrigger(Trigger::defaultCycle());
        shortcut = rig.probe->capabilityStatus(Capability::shortcut);
        EXPECT_TRUE(shortcut.detail.contains(QStringLiteral("Ctrl+Alt+Shift+D running “")))
            << shortcut.detail.toStdString();
        EXPECT_TRUE(QCoro::waitFor(rig.probe->fix(Capability::shortcut)).isEmpty());
        shortcut = rig.probe->capabilityStatus(Capability::shortcut);
        EXPECT_EQ(shortcut.state, State::byDesktop) << shortcut.detail.toStdString();
        GnomeCustomShortcuts written(schemas, backend);
        QStringList entries;
        for (const auto& entry : written.entries())
            entries << entry.binding + QLatin1Char(' ') + entry.command.section(QLatin1Char(' '), -1);
        EXPECT_EQ(entries, (QStringList{"<Control><Alt>d --toggle", "<Control><Alt><Shift>d --cancel",
                                        "<Control><Alt>m --cycle-mode"}));
        // Its own entry does not count as taken.
        EXPECT_EQ(rig.monitor->verdictFor(ctrlAltD), ShortcutVerdict::works());

        // Another shortcut recorded: GNOME's entry no longer matches until it is set up again.
        rig.monitor->setTrigger(Trigger::defaultCycle());
        shortcut = rig.probe->capabilityStatus(Capability::shortcut);
        EXPECT_EQ(shortcut.state, State::needsAction);
        EXPECT_EQ(shortcut.action, Action::setUpDesktopShortcut);
        EXPECT_EQ(rig.probe->capabilityStatus(Capability::focusedApp).state, State::unavailable);
        EXPECT_TRUE(
            rig.probe->capabilityStatus(Capability::focusedApp).detail.contains(QStringLiteral("GNOME")));
    }
    g_object_unref(backend);
    g_settings_schema_source_unref(schemas);
}

TEST(WaylandCapabilitiesTest, AnUnknownDesktopPointsToItsKeyboardSettings) {
    WaylandRig rig(waylandSession(SessionKind::Desktop::other, "Weston"), nullptr);
    ASSERT_TRUE(rig.monitor->start());
    const CapabilityStatus shortcut = rig.probe->capabilityStatus(Capability::shortcut);
    EXPECT_EQ(shortcut.state, State::needsAction);
    EXPECT_EQ(shortcut.action, Action::openKeyboardSettings);
    EXPECT_TRUE(shortcut.detail.contains(QStringLiteral("--toggle")));
}

} // namespace
} // namespace kelvo
