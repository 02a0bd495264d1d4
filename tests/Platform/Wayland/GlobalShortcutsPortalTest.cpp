// The GlobalShortcuts portal client against a fake portal on a private session bus: binding with
// the user's shortcut as the preferred trigger, the trigger the desktop assigned, Activated
// driving the trigger monitor's toggle path and Deactivated ending a hold, rebinding after a new
// shortcut, and the user's refusal; binding once per login on Plasma 5.27 and 6, keys the user
// changes in the desktop's settings, and a session the desktop ends.
#include "Platform/Wayland/GlobalShortcutsPortal.h"

#include "FakePortalTest.h"
#include "Hotkey/TriggerMonitor.h"
#include "Platform/Wayland/PortalHostRegistry.h"
#include "Platform/Wayland/PortalKeyEventSource.h"
#include "Platform/Wayland/WaylandKeyEventSource.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceSkip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::waitFor;

const Trigger ctrlAltD = Trigger::keyCombo(
    2, TriggerModifiers(TriggerModifiers::control | TriggerModifiers::option), QStringLiteral("D"));
const Trigger superF9 =
    Trigger::keyCombo(101, TriggerModifiers(TriggerModifiers::command), QStringLiteral("F9"));

using GlobalShortcutsPortalTest = test::FakePortalTest;

// Whether the desktop offers the portal, asked without waiting for the answer.
std::optional<bool> askOffered(const QDBusConnection& bus) {
    std::optional<bool> offered;
    QObject context;
    GlobalShortcutsPortal::askOffered(bus, &context, [&](bool answer) { offered = answer; });
    waitFor([&] { return offered.has_value(); });
    return offered;
}

TEST_F(GlobalShortcutsPortalTest, BindsWithThePreferredTriggerAndReportsTheAssignedOne) {
    EXPECT_EQ(askOffered(app), true);
    portalService->assignTrigger(QStringLiteral("toggle-dictation"), QStringLiteral("Ctrl+Alt+D"));
    GlobalShortcutsPortal portal(app);
    const auto result = QCoro::waitFor(portal.bind(
        {{QStringLiteral("toggle-dictation"), QStringLiteral("Dictate"), QStringLiteral("CTRL+ALT+d")}}));
    EXPECT_EQ(result.outcome, GlobalShortcutsPortal::Outcome::bound) << result.error.toStdString();
    EXPECT_EQ(portal.triggers().value(QStringLiteral("toggle-dictation")), QStringLiteral("Ctrl+Alt+D"));

    const auto binds = portalService->binds();
    ASSERT_EQ(binds.size(), 1);
    ASSERT_EQ(binds[0].shortcuts.size(), 1);
    EXPECT_EQ(binds[0].shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+ALT+d"));
}

TEST_F(GlobalShortcutsPortalTest, ActivationTogglesAndANewShortcutRebinds) {
    GlobalShortcutsPortal portal(app);
    PortalKeyEventSource source(portal);
    TriggerMonitor monitor(&source);
    int toggles = 0, cycles = 0;
    monitor.onToggle = [&] { ++toggles; };
    monitor.onCycleMode = [&] { ++cycles; };
    monitor.setTrigger(ctrlAltD);
    monitor.setCycleTrigger(Trigger::defaultCycle());
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitFor([&] { return portal.isBound() && !source.isBinding(); }));
    ASSERT_EQ(portalService->binds().size(), 1);
    EXPECT_EQ(portalService->binds()[0].shortcuts.size(), 2) << "dictation and cycle";

    portalService->activate(QStringLiteral("toggle-dictation"));
    EXPECT_TRUE(waitFor([&] { return toggles == 1; }));
    portalService->activate(QStringLiteral("cycle-mode"));
    EXPECT_TRUE(waitFor([&] { return cycles == 1; }));

    // Busy: Esc is not something the desktop can bind for a while, so nothing is asked of it.
    monitor.isBusy = [] { return true; };
    monitor.refreshGrabs();
    // Recording a shortcut suspends the monitor; an activation meanwhile does nothing.
    monitor.setSuspended(true);
    portalService->activate(QStringLiteral("toggle-dictation"));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(toggles, 1);
    monitor.setSuspended(false);
    EXPECT_EQ(portalService->binds().size(), 1) << "neither Esc nor suspending rebinds";

    // The new shortcut: the old session is closed and the new trigger preferred.
    const QString firstSession = portalService->latestSession();
    monitor.setTrigger(superF9);
    ASSERT_TRUE(waitFor([&] { return portalService->binds().size() == 2 && !source.isBinding(); }));
    EXPECT_EQ(portalService->binds()[1]
                  .shortcuts[0]
                  .properties.value(QStringLiteral("preferred_trigger"))
                  .toString(),
              QStringLiteral("LOGO+F9"));
    EXPECT_TRUE(waitFor([&] { return portalService->closedSessions().contains(firstSession); }));
    portalService->activate(QStringLiteral("toggle-dictation"));
    EXPECT_TRUE(waitFor([&] { return toggles == 2; }));
    EXPECT_TRUE(monitor.grabProblems().isEmpty());
}

// Each Activated is the shortcut's press and each Deactivated its release: holding records until the
// release, and a press with its release toggles once, whatever the behaviour.
TEST_F(GlobalShortcutsPortalTest, DeactivatedEndsAHoldAndAPairTogglesOnce) {
    GlobalShortcutsPortal portal(app);
    WaylandKeyEventSource source(std::make_unique<PortalKeyEventSource>(portal), nullptr);
    TriggerMonitor monitor(&source);
    int toggles = 0, cycles = 0;
    qint64 now = 0;
    monitor.onToggle = [&] { ++toggles; };
    monitor.onCycleMode = [&] { ++cycles; };
    monitor.isBusy = [&] { return toggles % 2 == 1; };
    monitor.clock = [&] { return now; };
    monitor.setTrigger(ctrlAltD);
    monitor.setCycleTrigger(Trigger::defaultCycle());
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.holdAvailable());
    ASSERT_TRUE(waitFor([&] { return portal.isBound(); }));

    // The cycle shortcut pressed and released: one switch each time. Signals from the portal arrive
    // in order, so its switch also shows that everything sent before it was handled.
    const auto pressAndReleaseCycle = [&] {
        const int before = cycles;
        portalService->activate(QStringLiteral("cycle-mode"));
        portalService->deactivate(QStringLiteral("cycle-mode"));
        return waitFor([&] { return cycles == before + 1; });
    };
    ASSERT_TRUE(pressAndReleaseCycle());
    ASSERT_TRUE(pressAndReleaseCycle()) << "a released cycle shortcut switches again at once";

    struct Case {
        const char* name;
        ShortcutBehaviour behaviour;
        qint64 heldMs;
        int toggles; // for the press and the release together
    };
    for (const Case& c : {Case{"both, held", ShortcutBehaviour::both, 500, 2},
                          Case{"both, tapped", ShortcutBehaviour::both, 100, 1},
                          Case{"toggle, held", ShortcutBehaviour::toggle, 500, 1},
                          Case{"hold, tapped", ShortcutBehaviour::hold, 100, 2}}) {
        SCOPED_TRACE(c.name);
        monitor.setBehaviour(c.behaviour);
        toggles = 0;
        now += 10000;
        portalService->activate(QStringLiteral("toggle-dictation"));
        ASSERT_TRUE(waitFor([&] { return toggles == 1; })) << "the press toggles";
        now += c.heldMs;
        portalService->deactivate(QStringLiteral("toggle-dictation"));
        ASSERT_TRUE(pressAndReleaseCycle());
        EXPECT_EQ(toggles, c.toggles);
        if (toggles % 2 == 1) {
            // Still recording (a toggle press): the next press stops it, however soon it comes.
            now += 50;
            portalService->activate(QStringLiteral("toggle-dictation"));
            portalService->deactivate(QStringLiteral("toggle-dictation"));
            ASSERT_TRUE(pressAndReleaseCycle());
            EXPECT_EQ(toggles, c.toggles + 1);
        }
    }
}

TEST_F(GlobalShortcutsPortalTest, RefusalIsReportedAndAskingAgainBinds) {
    GlobalShortcutsPortal portal(app);
    PortalKeyEventSource source(portal);
    int announcements = 0;
    QObject::connect(&source, &PortalKeyEventSource::bindingChanged, [&] { ++announcements; });
    portalService->refuseNextBind();
    TriggerMonitor monitor(&source);
    monitor.setTrigger(ctrlAltD);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitFor([&] { return !source.isBinding() && !source.problem().isEmpty(); }));
    EXPECT_TRUE(source.problem().contains(QStringLiteral("didn’t let the desktop")))
        << source.problem().toStdString();
    EXPECT_EQ(announcements, 2) << "the bind's start and its refusal";
    EXPECT_FALSE(portal.isBound());

    // "Bind the shortcut" asks the desktop again.
    source.rebind();
    ASSERT_TRUE(waitFor([&] { return portal.isBound() && !source.isBinding(); }));
    EXPECT_TRUE(source.problem().isEmpty());
    EXPECT_EQ(portalService->binds().size(), 2);
}

// Two starts of the app in one login, each on a connection of its own that registers the app id
// first: the desktop keeps one component with both shortcuts, asks the user once (Plasma 6) or
// never (5.27, which takes them from CreateSession), and 5.27's System Settings never opens.
TEST_F(GlobalShortcutsPortalTest, ShortcutsAreBoundOncePerLoginOnPlasma5AndPlasma6) {
    for (const bool plasma5 : {true, false}) {
        SCOPED_TRACE(plasma5 ? "Plasma 5.27" : "Plasma 6");
        portalService.reset();
        portalService = std::make_unique<test::FakeGlobalShortcutsPortal>(
            bus.address(), QStringLiteral("portal-%1").arg(plasma5));
        ASSERT_TRUE(portalService->isServing());
        portalService->setPlasma5(plasma5);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            const QDBusConnection connection =
                bus.connect(QStringLiteral("start-%1-%2").arg(plasma5).arg(start));
            PortalHostRegistry::registerApp(connection, PortalHostRegistry::appId());
            GlobalShortcutsPortal portal(connection);
            const auto result = QCoro::waitFor(portal.bind(
                {{QStringLiteral("toggle-dictation"), QStringLiteral("Dictate"),
                  QStringLiteral("CTRL+ALT+d")},
                 {QStringLiteral("cycle-mode"), QStringLiteral("Next mode"), QStringLiteral("CTRL+ALT+m")}}));
            ASSERT_EQ(result.outcome, GlobalShortcutsPortal::Outcome::bound) << result.error.toStdString();
            EXPECT_EQ(portal.triggers().value(QStringLiteral("toggle-dictation")),
                      QStringLiteral("CTRL+ALT+d"))
                << "the keys read back from the desktop";
        }
        const auto components = portalService->components();
        EXPECT_EQ(components.keys(), QStringList{QStringLiteral("com.brisklander.kelvo") +
                                                 QLatin1String(GlobalShortcutsPortal::sessionToken)});
        EXPECT_EQ(components.value(components.keys().value(0)).size(), 2);
        EXPECT_EQ(portalService->dialogs(), plasma5 ? 0 : 1);
        EXPECT_EQ(portalService->settingsOpened(), 0);
        EXPECT_EQ(portalService->registeredAppIds(), QStringList(2, QStringLiteral("com.brisklander.kelvo")));
    }
}

// Keys the user changes in the desktop's settings reach the Shortcut row, and a session the desktop
// ends is bound again in a new one (without a dialog: the desktop knows the shortcuts), after which
// the shortcut works again.
TEST_F(GlobalShortcutsPortalTest, FollowsChangedKeysAndBindsAgainWhenTheDesktopEndsTheSession) {
    GlobalShortcutsPortal portal(app);
    PortalKeyEventSource source(portal);
    TriggerMonitor monitor(&source);
    int toggles = 0;
    monitor.onToggle = [&] { ++toggles; };
    monitor.setTrigger(ctrlAltD);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(waitFor([&] { return portal.isBound() && !source.isBinding(); }));

    portalService->changeTrigger(QStringLiteral("toggle-dictation"), QStringLiteral("Meta+J"));
    EXPECT_TRUE(waitFor([&] {
        return portal.triggers().value(QStringLiteral("toggle-dictation")) == QLatin1String("Meta+J");
    }));

    int closedReports = 0;
    QObject::connect(&portal, &GlobalShortcutsPortal::sessionClosed, [&] { ++closedReports; });
    portalService->closeLatestSession();
    ASSERT_TRUE(waitFor([&] { return closedReports == 1; }));
    ASSERT_TRUE(waitFor([&] { return portal.isBound() && !source.isBinding(); }));
    EXPECT_EQ(portalService->sessionTokens().size(), 2);
    EXPECT_EQ(portalService->dialogs(), 1);
    EXPECT_TRUE(source.problem().isEmpty()) << source.problem().toStdString();
    EXPECT_EQ(portal.triggers().value(QStringLiteral("toggle-dictation")), QStringLiteral("Meta+J"));
    portalService->activate(QStringLiteral("toggle-dictation"));
    EXPECT_TRUE(waitFor([&] { return toggles == 1; }));
}

TEST(GlobalShortcutsPortalOfferTest, NoPortalOnTheBusMeansNotOffered) {
    test::PrivateSessionBus bus;
    if (!bus.isRunning())
        KELVO_SKIP_WITHOUT_SERVICE(bus.error().toStdString());
    EXPECT_EQ(askOffered(bus.connect(QStringLiteral("lonely"))), false);
}

} // namespace
} // namespace kelvo
