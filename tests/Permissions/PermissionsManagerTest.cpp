/*
 * Checks how PermissionsManager turns what a probe reports into cached state, change signals and
 * opened settings pages, and how LaunchAtLogin reports a login item. A manager test builds the
 * probe and the launcher first, because the manager is handed both at construction, then alters
 * the probe and watches what a refresh, a request or a fix makes of it. The launcher's list of
 * opened pages shows which actions left the application. One probe holds its answers back in
 * promises, so that a test can look at the manager while a question is still out.
 */
#include "Permissions/PermissionsManager.h"

#include "Permissions/LaunchAtLogin.h"
#include "Permissions/fakes/FakeLoginItem.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvo {
namespace {

TEST(PermissionsManagerTest, ReadsRealValuesAtConstructionAndNotifiesOnlyOnChange) {
    FakePermissionsProbe probe;
    FakeSettingsLauncher launcher;
    // Set before the manager exists: the first checks below pass only if the constructor reads the
    // probe itself, without waiting for a refresh.
    probe.microphone = MicrophoneStatus::denied;
    probe.inputProblem = "No X11 display.";
    PermissionsManager manager(probe, launcher);
    EXPECT_EQ(manager.microphoneStatus(), MicrophoneStatus::denied);
    EXPECT_FALSE(manager.accessibilityTrusted());
    EXPECT_EQ(manager.accessibilityProblem(), "No X11 display.");

    // The spies are attached after construction, so they count only what the refreshes emit.
    QSignalSpy micSpy(&manager, &PermissionsManager::microphoneStatusChanged);
    QSignalSpy trustSpy(&manager, &PermissionsManager::accessibilityTrustedChanged);
    manager.refresh();
    EXPECT_EQ(micSpy.count(), 0);
    EXPECT_EQ(trustSpy.count(), 0);

    probe.microphone = MicrophoneStatus::authorized;
    probe.inputProblem.clear();
    manager.refresh();
    // The second refresh meets the same values as the first, so denied to authorized still counts
    // as one signal, not two.
    manager.refresh();
    EXPECT_EQ(micSpy.count(), 1);
    // A fatal check, because the next line indexes into the recorded signals and must not run on
    // an empty list.
    ASSERT_EQ(trustSpy.count(), 1);
    // The first index picks the emission, the second its argument: the signal carries the new
    // trust value.
    EXPECT_TRUE(trustSpy.at(0).at(0).toBool());
    EXPECT_TRUE(manager.accessibilityProblem().isEmpty());
    EXPECT_TRUE(launcher.opened.empty());
}

// A sound server that answers only when the test says so.
class SlowMicrophoneProbe final : public PermissionsProbe {
public:
    // The immediate answer stays denied, so an authorized status can only have arrived through the
    // future.
    MicrophoneStatus microphoneStatus() override { return MicrophoneStatus::denied; }
    // Each call opens a promise of its own and counts it. The promise is started before its future
    // is handed out, since QFuture relies on that to know the work is under way.
    QFuture<MicrophoneStatus> microphoneStatusLater() override {
        ++questions;
        promises.push_back(std::make_unique<QPromise<MicrophoneStatus>>());
        promises.back()->start();
        return promises.back()->future();
    }
    QString inputControlProblem() override { return {}; }

    // Answers the oldest open question; there must be one, as front() on an empty vector is
    // undefined. The promise is finished before it is erased, because destroying an unfinished
    // QPromise cancels its future.
    void answer(MicrophoneStatus status) {
        promises.front()->addResult(status);
        promises.front()->finish();
        promises.erase(promises.begin());
    }

    int questions = 0;
    // Unanswered questions, oldest first. They are kept here because a promise has to outlive the
    // wait for its answer.
    std::vector<std::unique_ptr<QPromise<MicrophoneStatus>>> promises;
};

TEST(PermissionsManagerTest, RefreshDoesNotWaitForTheSoundServer) {
    SlowMicrophoneProbe probe;
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    ASSERT_EQ(manager.microphoneStatus(), MicrophoneStatus::denied);
    QSignalSpy micSpy(&manager, &PermissionsManager::microphoneStatusChanged);

    // Activation: the question goes out and the call returns with the old answer still shown.
    manager.refresh();
    EXPECT_EQ(probe.questions, 1);
    EXPECT_EQ(manager.microphoneStatus(), MicrophoneStatus::denied);
    // More activations while it is out ask once more afterwards, not once each.
    manager.refresh();
    manager.refresh();
    EXPECT_EQ(probe.questions, 1);

    probe.answer(MicrophoneStatus::authorized);
    // The wait runs the event loop and counts only signals that arrive during it, so the change
    // has to be delivered by an event and not from inside answer().
    ASSERT_TRUE(micSpy.wait(2000));
    EXPECT_EQ(manager.microphoneStatus(), MicrophoneStatus::authorized);
    // The two refreshes made while the question was out merge into one follow-up: 1 + 1 = 2
    // questions, where one per refresh would give 3.
    EXPECT_EQ(probe.questions, 2);
    probe.answer(MicrophoneStatus::authorized);
    // Lets the second answer reach the manager before the count is checked. It repeats the status
    // already shown, so the count stays at 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(micSpy.count(), 1);
}

// One row: the status the manager starts with, what the probe says by the time of the request, and
// the expected outcome. Where the two probe values differ, the final status tells whether the
// request asked again.
struct MicrophoneRequestCase {
    const char* name;
    MicrophoneStatus before;
    MicrophoneStatus probeAnswerAfter;
    bool opensSettings;
    MicrophoneStatus after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to share the namespace of the
// struct; otherwise a failing case is printed as raw bytes.
void PrintTo(const MicrophoneRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class MicrophoneRequest : public ::testing::TestWithParam<MicrophoneRequestCase> {};

TEST_P(MicrophoneRequest, OpensSoundSettingsOnlyWhenStillUnavailable) {
    const auto& c = GetParam();
    FakePermissionsProbe probe;
    FakeSettingsLauncher launcher;
    probe.microphone = c.before;
    PermissionsManager manager(probe, launcher);
    // Changed only after construction, so the manager still holds the earlier status when the
    // request begins.
    probe.microphone = c.probeAnswerAfter;
    // Blocks until the coroutine has finished, so the checks below see its final state.
    QCoro::waitFor(manager.requestMicrophone());
    EXPECT_EQ(manager.microphoneStatus(), c.after);
    EXPECT_EQ(launcher.opened, c.opensSettings ? std::vector<SettingsPage>{SettingsPage::microphone}
                                               : std::vector<SettingsPage>{});
}

// The name becomes part of the test's name, so each row needs a unique one made of letters, digits
// or underscores.
std::string caseName(const ::testing::TestParamInfo<MicrophoneRequestCase>& param) {
    return param.param.name;
}

// Only the undecided rows take over the probe's later answer: found ends as authorized with no
// page opened, still missing ends as denied with the sound page. The authorized row stays
// authorized although the probe has turned to denied.
INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophoneRequest,
    ::testing::Values(MicrophoneRequestCase{"Authorized", MicrophoneStatus::authorized,
                                            MicrophoneStatus::denied, false, MicrophoneStatus::authorized},
                      MicrophoneRequestCase{"UndecidedThenFound", MicrophoneStatus::notDetermined,
                                            MicrophoneStatus::authorized, false,
                                            MicrophoneStatus::authorized},
                      MicrophoneRequestCase{"UndecidedStillMissing", MicrophoneStatus::notDetermined,
                                            MicrophoneStatus::denied, true, MicrophoneStatus::denied},
                      // A denied status is not re-read by the request; the next refresh brings it up to date.
                      MicrophoneRequestCase{"Denied", MicrophoneStatus::denied, MicrophoneStatus::authorized,
                                            true, MicrophoneStatus::denied},
                      MicrophoneRequestCase{"Restricted", MicrophoneStatus::restricted,
                                            MicrophoneStatus::restricted, true,
                                            MicrophoneStatus::restricted}),
    caseName);

TEST(PermissionsManagerTest, RequestAccessibilityRereadsWithoutOpeningAnything) {
    FakePermissionsProbe probe;
    FakeSettingsLauncher launcher;
    probe.inputProblem = "missing";
    PermissionsManager manager(probe, launcher);
    // The problem goes away after construction, so a true result below requires a new reading of
    // the probe.
    probe.inputProblem.clear();
    EXPECT_TRUE(manager.requestAccessibility());
    EXPECT_TRUE(manager.accessibilityTrusted());
    EXPECT_TRUE(launcher.opened.empty());

    // With the launcher unavailable both calls report failure, yet the pages asked for are still
    // recorded, in call order.
    launcher.available = false;
    EXPECT_FALSE(manager.openKeyboardSettings());
    EXPECT_TRUE(manager.openAccessibilitySettings() == false);
    EXPECT_EQ(launcher.opened,
              (std::vector<SettingsPage>{SettingsPage::keyboard, SettingsPage::accessibility}));
}

TEST(PermissionsManagerTest, CapabilitiesFollowTheProbeAndItsOwnReportsAndFixesGoWhereTheyBelong) {
    FakePermissionsProbe probe;
    // Only the shortcut is given a status; typing is left to the fake's own answer.
    probe.capabilities[Capability::shortcut] = {CapabilityStatus::State::needsAction,
                                                QStringLiteral("Bind it."),
                                                CapabilityStatus::Action::bindShortcut,
                                                {}};
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    EXPECT_EQ(manager.capabilityStatus(Capability::shortcut).action, CapabilityStatus::Action::bindShortcut);
    EXPECT_TRUE(manager.capabilityStatus(Capability::typing).works()) << "the fake answers ready";

    // The desktop answers later; the probe reports it without being asked.
    QSignalSpy changed(&manager, &PermissionsManager::capabilitiesChanged);
    probe.capabilities[Capability::shortcut] = {
        CapabilityStatus::State::byDesktop, QStringLiteral("Bound."), CapabilityStatus::Action::none, {}};
    // The signal is expected as soon as this returns, with neither a refresh nor a turn of the
    // event loop.
    probe.reportChange();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.capabilityStatus(Capability::shortcut).state, CapabilityStatus::State::byDesktop);
    manager.refresh();
    EXPECT_EQ(changed.count(), 1) << "nothing new, no signal";

    // A fix runs in the probe, except opening the keyboard settings, which is the launcher's.
    probe.capabilities[Capability::typing] = {CapabilityStatus::State::needsAction,
                                              QStringLiteral("Allow."),
                                              CapabilityStatus::Action::requestPermission,
                                              {}};
    probe.capabilities[Capability::shortcut] = {CapabilityStatus::State::needsAction,
                                                QStringLiteral("Add it."),
                                                CapabilityStatus::Action::openKeyboardSettings,
                                                {}};
    // Brings both new actions into the manager before the fixes are asked for.
    manager.refresh();
    probe.fixProblem = QStringLiteral("The desktop said no.");
    // The probe's problem text comes back unchanged as the result; an empty text, as for the
    // shortcut below, means the fix went through.
    EXPECT_EQ(QCoro::waitFor(manager.fixCapability(Capability::typing)), probe.fixProblem);
    EXPECT_TRUE(QCoro::waitFor(manager.fixCapability(Capability::shortcut)).isEmpty());
    // Each fix takes one route only: the shortcut never reaches the probe, and typing opens no
    // page.
    EXPECT_EQ(probe.fixes, QList<Capability>{Capability::typing});
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::keyboard});
}

TEST(LaunchAtLoginTest, StatusIsReadBackFromTheSystem) {
    FakeLoginItem item;
    LaunchAtLogin login(item);
    EXPECT_TRUE(login.set(true));
    EXPECT_TRUE(login.isEnabled());
    EXPECT_TRUE(login.set(false));
    EXPECT_FALSE(login.isEnabled());

    // From here the two answers part: set() tells whether the registration was accepted,
    // isEnabled() whether it is in effect.
    item.needsApproval = true;
    EXPECT_TRUE(login.set(true));
    EXPECT_FALSE(login.isEnabled()) << "a registration awaiting approval shows as off";

    item.refuse = true;
    EXPECT_FALSE(login.set(true));
    EXPECT_FALSE(login.isEnabled());
}

} // namespace
} // namespace kelvo
