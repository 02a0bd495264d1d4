// The RemoteDesktop portal keyboard against a fake portal on a private session bus: the one-time
// question, the restore token kept and reused without asking again, the paste chord as keysyms,
// what happens when the user says no or the desktop ends the session, and the typing row of the
// Permissions page that drives it.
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
using Keysyms = QList<std::pair<int, uint>>;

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
    std::unique_ptr<RemoteDesktopKeyboard> makeKeyboard() {
        // Static, so the numbering runs on across tests and no two keyboards get the same
        // connection name, even when one test makes several.
        static int connections = 0;
        return std::make_unique<RemoteDesktopKeyboard>(
            bus.connect(QStringLiteral("app-%1").arg(++connections)),
            RemoteDesktopKeyboard::TokenStore{[this] { return stored; },
                                              [this](const QString& token) { stored = token; }});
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

TEST_F(RemoteDesktopPortalTest, FirstUseAsksOnceKeepsTheTokenAndPastesWithKeysyms) {
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    EXPECT_EQ(portal->sessionsCreated, 0) << "nobody is asked before typing is needed";
    EXPECT_FALSE(keyboard->problem().isEmpty());

    // Ownership moves into the injector on the next line; this pointer keeps the state readable
    // and is valid only while the injector lives.
    auto* raw = keyboard.get();
    WaylandKeyInjector injector(
        {std::move(keyboard), nullptr, {}, [] { return QStringLiteral("org.gnome.TextEditor"); }});
    // This has to come before postPaste(): it starts the session and returns once the user has
    // answered, whereas postPaste() only sends keys.
    QCoro::waitFor(injector.waitForModifierRelease()); // the first paste asks the desktop
    ASSERT_EQ(raw->state(), State::ready) << raw->problem().toStdString();
    EXPECT_EQ(portal->questionsAsked, 1);
    EXPECT_EQ(portal->lastSelectOptions.value("types").toUInt(), 1u) << "keyboard only";
    EXPECT_EQ(portal->lastSelectOptions.value("persist_mode").toUInt(), 2u) << "kept until revoked";
    // With nothing stored the option is left out altogether, not sent empty.
    EXPECT_FALSE(portal->lastSelectOptions.contains("restore_token"));
    EXPECT_EQ(stored, QStringLiteral("token-1"));

    ASSERT_TRUE(injector.postPaste());
    // Key events reach the fake over the bus after postPaste() has returned. One chord makes four:
    // Control down, v down, v up, Control up, where 1 is pressed and 0 released.
    ASSERT_TRUE(waitFor([&] { return portal->keysyms.size() == 4; }));
    EXPECT_EQ(portal->keysyms, (Keysyms{{XK_Control_L, 1}, {XK_v, 1}, {XK_v, 0}, {XK_Control_L, 0}}));
}

TEST_F(RemoteDesktopPortalTest, AKeptTokenRestoresTheSessionWithoutAskingAgain) {
    {
        // The block destroys the first keyboard before the second is made, so only `stored` and
        // the fake portal carry over.
        auto first = makeKeyboard();
        ASSERT_TRUE(settlesIn(*first, State::needsPermission));
        ASSERT_TRUE(QCoro::waitFor(first->start()));
    }
    ASSERT_EQ(stored, QStringLiteral("token-1"));
    ASSERT_EQ(portal->questionsAsked, 1);

    // The next run: the session starts at once, restored from the token, with no question.
    auto keyboard = makeKeyboard();
    // Nobody calls start() here: a kept token is enough for the keyboard to go from probing
    // straight to ready.
    ASSERT_TRUE(settlesIn(*keyboard, State::ready)) << keyboard->problem().toStdString();
    EXPECT_EQ(portal->questionsAsked, 1);
    EXPECT_EQ(portal->lastSelectOptions.value("restore_token").toString(), QStringLiteral("token-1"));
    EXPECT_EQ(stored, QStringLiteral("token-2")) << "the desktop's fresh token replaces the used one";

    // Terminals get their own chord, still as keysyms.
    WaylandKeyInjector injector({std::move(keyboard), nullptr, {}, [] { return QStringLiteral("foot"); }});
    QCoro::waitFor(injector.waitForModifierRelease());
    ASSERT_TRUE(injector.postPaste());
    // The first keyboard typed nothing, so all six events belong to this chord: three keys
    // pressed, then released in reverse order.
    ASSERT_TRUE(waitFor([&] { return portal->keysyms.size() == 6; }));
    EXPECT_EQ(
        portal->keysyms,
        (Keysyms{
            {XK_Control_L, 1}, {XK_Shift_L, 1}, {XK_v, 1}, {XK_v, 0}, {XK_Shift_L, 0}, {XK_Control_L, 0}}));
}

TEST_F(RemoteDesktopPortalTest, ARefusalTypesNothingAndIsNotAskedAgainUntilTheUserChooses) {
    // An answer of 1 is the user's no; 0, set further down, is a yes.
    portal->userAnswer = 1;
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::needsPermission));
    // ready() asks while the state is needsPermission but leaves a refusal alone, as the second
    // call below shows. start() asks in either state.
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
    // One press and one release of Return. A total of 2 also shows that the v sent after the
    // refusal never reached the portal.
    ASSERT_TRUE(waitFor([&] { return portal->keysyms.size() == 2; }));
}

TEST_F(RemoteDesktopPortalTest, TheDesktopEndingTheSessionStopsTyping) {
    stored = QStringLiteral("token-0");
    // The token has to be known on both sides, in the store and among those the portal issued, so
    // that the session is restored without a question.
    portal->issuedTokens.append(QStringLiteral("token-0"));
    auto keyboard = makeKeyboard();
    ASSERT_TRUE(settlesIn(*keyboard, State::ready));
    portal->closeSessions();
    // The state is the one a user's no leads to, not needsPermission.
    ASSERT_TRUE(settlesIn(*keyboard, State::refused));
    EXPECT_FALSE(keyboard->send({XK_v, true, false}));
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
