// The RemoteDesktop portal keyboard against a fake portal on a private session bus: the question
// at first use (never at start), the restore token kept and reused without asking again where the
// portal has one (version 2) and not asked for where it has none, a token the desktop would not
// restore forgotten, the paste chord as key codes of the layout's Latin group, each key event sent
// after the previous one was acknowledged and every key released after an error, what happens when
// the user says no or the desktop ends the session, and the typing row of the Permissions page.
#include "FakeRemoteDesktopPortal.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Platform/Wayland/RemoteDesktopKeyboard.h"
#include "Platform/Wayland/TypingCapability.h"
#include "Platform/Wayland/WaylandKeyInjector.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvo {
namespace {

using test::FakeRemoteDesktopPortal;
using State = RemoteDesktopKeyboard::State;
using Keys = QList<std::pair<int, uint>>;

// evdev codes of the chord keys on a US layout.
constexpr int kCtrl = 29, kShift = 42, kV = 47, kReturn = 28;

using test::waitFor;

class RemoteDesktopPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // bus.
        ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
        portal = std::make_unique<FakeRemoteDesktopPortal>(bus.connect(QStringLiteral("fake-portal")));
    }

    // A keyboard as the app makes it, with the key store played by `stored`.
    std::unique_ptr<RemoteDesktopKeyboard> makeKeyboard(std::function<LatinKeycodes()> keycodes = {}) {
        static int connections = 0;
        return std::make_unique<RemoteDesktopKeyboard>(
            bus.connect(QStringLiteral("app-%1").arg(++connections)),
            RemoteDesktopKeyboard::TokenStore{[this] { return stored; },
                                              [this](const QString& token) { stored = token; },
                                              [this] { stored.reset(); }},
            std::move(keycodes));
    }

    // State changes follow from portal messages, so they need the event loop to run; false means
    // the state was not reached in time.
    bool settlesIn(RemoteDesktopKeyboard& keyboard, State state) {
        return waitFor([&] { return keyboard.state() == state; });
    }

    // Declared before the portal so that it is destroyed after it, and the fake never outlasts its
    // bus.
    test::PrivateSessionBus bus;
    std::unique_ptr<FakeRemoteDesktopPortal> portal;
    // No value means that no token was ever kept, which is how a first use begins.
    std::optional<QString> stored;
};

TEST_F(RemoteDesktopPortalTest, FirstUseAsksOnceKeepsTheTokenAndPastesWithKeyCodes) {
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    EXPECT_EQ(portal->sessionsCreated, 0) << "nobody is asked before typing is needed";
    EXPECT_FALSE(keyboard->problem().isEmpty());

    auto* raw = keyboard.get();
    WaylandKeyInjector injector(
        {std::move(keyboard), nullptr, {}, [] { return QStringLiteral("org.gnome.TextEditor"); }});
    QCoro::waitFor(injector.waitForModifierRelease()); // the first paste asks the desktop
    ASSERT_EQ(raw->state(), State::ready) << raw->problem().toStdString();
    EXPECT_EQ(portal->questionsAsked, 1);
    EXPECT_EQ(portal->lastSelectOptions.value("types").toUInt(), 1u) << "keyboard only";
    EXPECT_EQ(portal->lastSelectOptions.value("persist_mode").toUInt(), 2u) << "kept until revoked";
    EXPECT_FALSE(portal->lastSelectOptions.contains("restore_token"));
    EXPECT_EQ(stored, QStringLiteral("token-1"));

    ASSERT_TRUE(injector.postPaste());
    EXPECT_TRUE(QCoro::waitFor(injector.delivered()));
    EXPECT_EQ(portal->keycodes, (Keys{{kCtrl, 1}, {kV, 1}, {kV, 0}, {kCtrl, 0}}));
    EXPECT_TRUE(portal->keysyms.isEmpty());
}

TEST_F(RemoteDesktopPortalTest, AKeptTokenRestoresTheSessionWithoutAskingAgain) {
    {
        auto first = makeKeyboard();
        ASSERT_TRUE(settlesIn(*first, State::needsPermission));
        ASSERT_TRUE(QCoro::waitFor(first->start()));
    }
    ASSERT_EQ(stored, QStringLiteral("token-1"));
    ASSERT_EQ(portal->questionsAsked, 1);

    // The next run: nothing at start; the first use restores the session from the token, with no
    // question.
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::idle)) << keyboard->problem().toStdString();
    EXPECT_TRUE(keyboard->problem().isEmpty());
    EXPECT_EQ(portal->sessionsCreated, 1) << "no session at start";
    QCoro::waitFor(keyboard->ready());
    ASSERT_EQ(keyboard->state(), State::ready) << keyboard->problem().toStdString();
    EXPECT_EQ(portal->questionsAsked, 1);
    EXPECT_EQ(portal->lastSelectOptions.value("restore_token").toString(), QStringLiteral("token-1"));
    EXPECT_EQ(stored, QStringLiteral("token-2")) << "the desktop's fresh token replaces the used one";

    // Terminals get their own chord.
    WaylandKeyInjector injector({std::move(keyboard), nullptr, {}, [] { return QStringLiteral("foot"); }});
    QCoro::waitFor(injector.waitForModifierRelease());
    ASSERT_TRUE(injector.postPaste());
    EXPECT_TRUE(QCoro::waitFor(injector.delivered()));
    EXPECT_EQ(portal->keycodes, (Keys{{kCtrl, 1}, {kShift, 1}, {kV, 1}, {kV, 0}, {kShift, 0}, {kCtrl, 0}}));
}

// Version 1 (Plasma 5.27, GNOME 43) cannot persist: nothing is asked to persist and no token kept.
// A kept token the desktop does not restore is forgotten when the user then says no, so the next
// start does not offer it again.
TEST_F(RemoteDesktopPortalTest, NoPersistenceOnVersion1AndARejectedTokenIsForgotten) {
    portal->version = 1;
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    ASSERT_TRUE(QCoro::waitFor(keyboard->start()));
    EXPECT_FALSE(portal->lastSelectOptions.contains("persist_mode"));
    EXPECT_FALSE(stored.has_value());
    EXPECT_FALSE(keyboard->closeIfRestorable()) << "a new session would ask again: it stays open";
    EXPECT_TRUE(keyboard->sessionOpen());

    portal->version = 2;
    portal->userAnswer = 1;
    stored = QStringLiteral("token-from-an-old-login");
    auto next = makeKeyboard();
    ASSERT_TRUE(settlesIn(*next, State::idle));
    QCoro::waitFor(next->ready());
    EXPECT_EQ(next->state(), State::refused);
    EXPECT_EQ(portal->lastSelectOptions.value("restore_token").toString(),
              QStringLiteral("token-from-an-old-login"));
    EXPECT_FALSE(stored.has_value());
}

// Each key event goes out once the previous one was acknowledged, whatever the desktop takes its
// time over; an event the desktop fails or never answers stops the chord, and every key it pressed
// is released again, so no key stays down.
TEST_F(RemoteDesktopPortalTest, KeyEventsGoOneAfterAnotherAndNoKeyStaysDown) {
    struct Case {
        const char* name;
        int fate;      // for the release of V
        int fatePress; // for the press of V
        bool delivered;
        Keys handled;
    };
    const Case cases[] = {
        {"a release handled late", 300, 0, true, {{kCtrl, 1}, {kV, 1}, {kV, 0}, {kCtrl, 0}}},
        {"a release that fails",
         FakeRemoteDesktopPortal::failed,
         0,
         false,
         {{kCtrl, 1}, {kV, 1}, {kV, 0}, {kCtrl, 0}}},
        {"a release never answered",
         FakeRemoteDesktopPortal::dropped,
         0,
         false,
         {{kCtrl, 1}, {kV, 1}, {kV, 0}, {kCtrl, 0}}},
        {"a press that fails", 0, FakeRemoteDesktopPortal::failed, false, {{kCtrl, 1}, {kV, 0}, {kCtrl, 0}}},
    };
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    ASSERT_TRUE(QCoro::waitFor(keyboard->start()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->keycodes.clear();
        bool spent = false; // only the first matching event meets its fate; a retry goes through
        portal->keyEventFate = [&](int, int code, uint state) {
            if (code != kV || spent)
                return 0;
            const int fate = state == 0 ? c.fate : c.fatePress;
            spent = fate != 0;
            return fate;
        };
        ASSERT_TRUE(keyboard->send({XK_v, true, false}));
        EXPECT_EQ(QCoro::waitFor(keyboard->delivered()), c.delivered);
        EXPECT_EQ(portal->keycodes, c.handled);
        EXPECT_TRUE(portal->keysDown.isEmpty()) << portal->keysDown.size() << " keys still down";
        // The next chord goes through whole.
        portal->keycodes.clear();
        ASSERT_TRUE(keyboard->send({XK_Return, false, false}));
        EXPECT_TRUE(QCoro::waitFor(keyboard->delivered()));
        EXPECT_EQ(portal->keycodes, (Keys{{kReturn, 1}, {kReturn, 0}}));
    }
}

// With Dvorak the V is on the key US calls the full stop; with Russian first, the Latin group is
// the second one and V is where US has it.
TEST_F(RemoteDesktopPortalTest, ChordsUseTheKeysOfTheLayoutsLatinGroup) {
    for (const auto& [layouts, v] : {std::pair{"us(dvorak)", 52}, std::pair{"ru,us", kV}}) {
        SCOPED_TRACE(layouts);
        const std::optional<LatinKeycodes> keycodes =
            LatinKeycodes::fromLayouts(QString::fromLatin1(layouts));
        ASSERT_TRUE(keycodes.has_value());
        portal->keycodes.clear();
        stored.reset();
        auto keyboard = makeKeyboard([keycodes] { return *keycodes; });
        ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
        ASSERT_TRUE(QCoro::waitFor(keyboard->start()));
        ASSERT_TRUE(keyboard->send({XK_v, true, false}));
        EXPECT_TRUE(QCoro::waitFor(keyboard->delivered()));
        EXPECT_EQ(portal->keycodes, (Keys{{kCtrl, 1}, {v, 1}, {v, 0}, {kCtrl, 0}}));
    }
}

TEST_F(RemoteDesktopPortalTest, ARefusalTypesNothingAndIsNotAskedAgainUntilTheUserChooses) {
    portal->userAnswer = 1;
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    QCoro::waitFor(keyboard->ready());
    EXPECT_EQ(keyboard->state(), State::refused);
    EXPECT_TRUE(keyboard->problem().contains(QStringLiteral("didn’t allow")))
        << keyboard->problem().toStdString();
    EXPECT_FALSE(keyboard->send({XK_v, true, false}));
    EXPECT_FALSE(stored.has_value());
    EXPECT_TRUE(waitFor([&] { return portal->closedSessions.size() == 1; }))
        << "the refused session is closed";

    // The next dictation does not ask again; the permissions page's request does.
    QCoro::waitFor(keyboard->ready());
    EXPECT_EQ(portal->questionsAsked, 1);
    portal->userAnswer = 0;
    EXPECT_TRUE(QCoro::waitFor(keyboard->start()));
    EXPECT_EQ(portal->questionsAsked, 2);
    EXPECT_TRUE(keyboard->send({XK_Return, false, false}));
    EXPECT_TRUE(QCoro::waitFor(keyboard->delivered()));
    EXPECT_EQ(portal->keycodes.size(), 2);
}

// A session the desktop ends, or one closed while idle, is opened again silently at the next use
// where a token lets the desktop restore it (version 2); on version 1 a new one would ask again, so
// typing stops until the user asks from the Permissions page.
TEST_F(RemoteDesktopPortalTest, AnEndedSessionIsRestoredSilentlyWhereTheDesktopAllows) {
    // Version 2: closed by the desktop, then by the idle timer; each time the next chord restores.
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    ASSERT_TRUE(QCoro::waitFor(keyboard->start()));
    portal->closeSessions();
    ASSERT_TRUE(settlesIn(*keyboard, State::idle));
    ASSERT_TRUE(keyboard->send({XK_Return, false, false}));
    EXPECT_TRUE(QCoro::waitFor(keyboard->delivered()));
    EXPECT_TRUE(keyboard->closeIfRestorable());
    EXPECT_TRUE(waitFor([&] { return portal->closedSessions.size() == 1; })) << "the idle session is closed";
    ASSERT_TRUE(keyboard->send({XK_Return, false, false}));
    EXPECT_TRUE(QCoro::waitFor(keyboard->delivered()));
    EXPECT_EQ(portal->keycodes.size(), 4);
    EXPECT_EQ(portal->questionsAsked, 1) << "asked only the first time";
    EXPECT_EQ(portal->sessionsCreated, 3);

    // Version 1: the desktop ending it stops typing.
    portal->version = 1;
    stored.reset();
    auto old = makeKeyboard();
    ASSERT_TRUE(settlesIn(*old, State::needsPermission));
    ASSERT_TRUE(QCoro::waitFor(old->start()));
    portal->closeSessions();
    ASSERT_TRUE(settlesIn(*old, State::refused));
    EXPECT_FALSE(old->send({XK_v, true, false}));
    QCoro::waitFor(old->ready());
    EXPECT_EQ(portal->questionsAsked, 2) << "not asked again by itself";
}

TEST_F(RemoteDesktopPortalTest, WithoutAPortalOrItsKeyboardTypingIsUnavailable) {
    portal->deviceTypes = 2; // pointer only
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::unavailable));
    // With the fake destroyed, the second keyboard finds no portal at all, while the first found
    // one without a keyboard.
    portal.reset();
    auto none = makeKeyboard();
    ASSERT_TRUE(settlesIn(*none, State::unavailable));
    EXPECT_FALSE(none->problem().isEmpty());
    EXPECT_FALSE(QCoro::waitFor(none->start()));
}

// The Permissions page's typing row: a "checking" note (no action, no failure) while the portal is
// looked for, then the request button, reported without being asked; the button runs the request.
TEST_F(RemoteDesktopPortalTest, ThePermissionsPagesRequestStartsTheSessionAndEveryStepIsReported) {
    struct Case {
        const char* name;
        uint answer;
        CapabilityStatus::State state;
        CapabilityStatus::Action action;
        bool problem;
    };
    for (const Case& c :
         {Case{"allowed", 0, CapabilityStatus::State::ready, CapabilityStatus::Action::none, false},
          Case{"refused", 1, CapabilityStatus::State::needsAction,
               CapabilityStatus::Action::requestPermission, true}}) {
        SCOPED_TRACE(c.name);
        portal->userAnswer = c.answer;
        // The allowed case leaves a token behind. Without this reset the refused case would
        // restore its session silently and never reach the question.
        stored.reset(); // never allowed before
        // Both cases share one portal whose counter keeps running, so the checks compare with the
        // count at the start of the case.
        const int questionsBefore = portal->questionsAsked;
        std::shared_ptr<RemoteDesktopKeyboard> keyboard = makeKeyboard();
        WaylandPermissionsProbe::Backends backends;
        TypingCapability::attach(backends, keyboard, keyboard.get());
        SessionKind session;
        session.server = SessionKind::Server::wayland;
        session.desktop = SessionKind::Desktop::gnome;
        session.xwayland = true;
        WaylandPermissionsProbe probe(session, std::make_unique<FakePermissionsProbe>(), backends);
        int changes = 0;
        probe.setChangeHandler([&] { ++changes; });

        // Read before the event loop has run again, so the portal's answer cannot have been
        // handled and the state is still probing.
        const CapabilityStatus checking = probe.capabilityStatus(Capability::typing);
        EXPECT_EQ(keyboard->state(), State::probing);
        EXPECT_EQ(checking.state, CapabilityStatus::State::needsAction) << "not shown as a failure";
        EXPECT_EQ(checking.action, CapabilityStatus::Action::none);
        EXPECT_TRUE(checking.detail.contains(QStringLiteral("Checking"))) << checking.detail.toStdString();

        ASSERT_TRUE(waitFor([&] { return changes > 0; })) << "the end of the check is reported";
        const CapabilityStatus asking = probe.capabilityStatus(Capability::typing);
        EXPECT_EQ(asking.state, CapabilityStatus::State::needsAction);
        EXPECT_EQ(asking.action, CapabilityStatus::Action::requestPermission);
        EXPECT_EQ(portal->questionsAsked, questionsBefore) << "nobody is asked before the button is pressed";

        // The end of the check has already raised the count, so the answer must be measured from
        // here.
        const int changesBefore = changes;
        // The result is empty on success and holds the problem's text otherwise, which is what
        // `c.problem` is compared with.
        const QString problem = QCoro::waitFor(probe.fix(Capability::typing));
        EXPECT_EQ(portal->questionsAsked, questionsBefore + 1);
        EXPECT_EQ(!problem.isEmpty(), c.problem) << problem.toStdString();
        EXPECT_GT(changes, changesBefore) << "the answer is reported";
        const CapabilityStatus after = probe.capabilityStatus(Capability::typing);
        EXPECT_EQ(after.state, c.state) << after.detail.toStdString();
        // After a refusal the request button is offered again, so the user can still change their
        // mind.
        EXPECT_EQ(after.action, c.action);
    }
}

} // namespace
} // namespace kelvo
