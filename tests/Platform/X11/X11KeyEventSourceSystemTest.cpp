/*
 * Runs the trigger monitor and the shortcut recorder against a real X server, with xdotool
 * pressing the keys. The fixture puts a TriggerMonitor on an X11KeyEventSource and turns its
 * callbacks into counters, a busy flag and the latest list of grab problems, which the cases then
 * poll. Some cases open a second X connection to play a program that already holds a shortcut, or
 * a recording window to see which keys get past the grabs. The last test leaves the fixture aside
 * and checks what the platform object reports about its permissions and capabilities.
 */
#include "Hotkey/RecorderModel.h"
#include "Hotkey/TriggerMonitor.h"
#include "Permissions/PermissionsProbe.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11KeyEventSource.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11RecorderKeySource.h"
#include "X11DisplayTest.h"
#include "X11TestSupport.h"
#include "support/ServiceSkip.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::KeyRecordingWindow;
using test::pump;
using test::runTool;
using test::waitUntil;

class X11KeyEventSourceSystemTest : public test::X11DisplayTest {
protected:
    void SetUp() override {
        X11DisplayTest::SetUp();
        if (!displayReady())
            return;
        source = std::make_unique<X11KeyEventSource>(connection.get());
        monitor = std::make_unique<TriggerMonitor>(source.get());
        monitor->onToggle = [this] { ++toggles; };
        monitor->onCancel = [this] { ++cancels; };
        monitor->onCycleMode = [this] { ++cycles; };
        // Reads the member at each call, so a case can flip busy without installing a new
        // callback. The monitor is not told of the flip; refreshGrabs makes it take notice.
        monitor->isBusy = [this] { return busy; };
        // Each report replaces the list as a whole, so an empty one means that earlier problems
        // are gone.
        monitor->onGrabProblems = [this](const QStringList& list) { problems = list; };
    }

    // The monitor is given a raw pointer to the source, so it is declared after it and destroyed
    // before it.
    std::unique_ptr<X11KeyEventSource> source;
    std::unique_ptr<TriggerMonitor> monitor;
    int toggles = 0, cancels = 0, cycles = 0;
    bool busy = false;
    QStringList problems;
};

TEST_F(X11KeyEventSourceSystemTest, DesktopKeySettingsAreReportedAndRecheckedOnActivation) {
    // The running desktop's settings give Alt+Space to the window menu (as GNOME's do).
    source->setDesktopBindings([] {
        return QList<DesktopKeyBinding>{
            {"activate-window-menu", TriggerModifiers(TriggerModifiers::option), "space"},
            {"close", TriggerModifiers(TriggerModifiers::option), "F4"}};
    });
    // The bindings are set before this because start() is what compares them with the triggers.
    // Alt+F4 is no trigger of ours, so one problem is expected from the two bindings.
    ASSERT_TRUE(monitor->start());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0],
              QString("Alt+Space is also your desktop’s shortcut for “activate window menu” — pick "
                      "another shortcut in Settings, or free it in your desktop’s keyboard settings"));

    // The user frees it in the desktop's settings and comes back to the app.
    source->setDesktopBindings([] { return QList<DesktopKeyBinding>{}; });
    // Starting a monitor that already runs must read the settings again and report the empty list,
    // which clears the earlier problem.
    monitor->start();
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(X11KeyEventSourceSystemTest, ProblemsFoundWhenGrabsAreRenewedReachTheMonitor) {
    // Another program holds Ctrl+Alt+M when the monitor starts.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Key code 58 is M on the standard keymap. Checking the request waits for the server, so the
    // grab is in place before the monitor starts; on success the result is null, which free
    // accepts.
    std::free(
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                      58, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    monitor->setCycleTrigger(Trigger::defaultCycle());
    ASSERT_TRUE(monitor->start());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("Ctrl+Alt+M is already used"));

    // It goes away; a keymap change renews the grabs, and the freed shortcut is reported as working.
    xcb_disconnect(other);
    // The server drops a client's grabs when its connection closes; the pause gives it time to do
    // so before the grabs are renewed.
    pump(100);
    // What counts is the mapping notice this sends to every client. Ctrl and Alt are not on Mod3,
    // so the shortcut's own modifiers stay as they were.
    runTool("xmodmap", {"-e", "clear mod3"});
    EXPECT_TRUE(waitUntil([&] { return problems.isEmpty(); }));
    // An empty list alone would not prove that the key is grabbed; the press does.
    runTool("xdotool", {"key", "ctrl+alt+m"});
    EXPECT_TRUE(waitUntil([&] { return cycles == 1; }));
}

TEST_F(X11KeyEventSourceSystemTest, MonitorTogglesCyclesAndCancelsOnTheRealDisplay) {
    // Set before start(), so both shortcuts are grabbed and checked in one go.
    monitor->setCycleTrigger(Trigger::defaultCycle());
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->isActive());
    EXPECT_TRUE(problems.isEmpty());

    KeyRecordingWindow window;
    window.focus();
    runTool("xdotool", {"key", "alt+space"});
    ASSERT_TRUE(waitUntil([&] { return toggles == 1; }));
    runTool("xdotool", {"key", "ctrl+alt+m"});
    ASSERT_TRUE(waitUntil([&] { return cycles == 1; }));

    // Idle: Esc reaches the focused window and cancels nothing.
    runTool("xdotool", {"key", "Escape"});
    pump(300);
    EXPECT_EQ(cancels, 0);
    // Counts Esc (key code 9) over the window's whole life. The idle press makes it 1, and it must
    // still be 1 after the press that cancels.
    const auto escapes = [&] {
        const auto keys = window.pressedKeys();
        return std::count(keys.begin(), keys.end(), xcb_keycode_t{9});
    };
    EXPECT_EQ(escapes(), 1);

    // Busy: Esc is taken and cancels.
    busy = true;
    // Esc is grabbed while the monitor is busy, and busy is looked up again here. Without this
    // call the press below would still go to the window.
    monitor->refreshGrabs();
    runTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    pump(200);
    EXPECT_EQ(escapes(), 1) << "the focused window did not see the Esc that cancelled";

    // Leaves the busy state first, so that the suspended check starts from an idle monitor;
    // toggles is still 1 from the first press.
    busy = false;
    monitor->refreshGrabs();
    monitor->setSuspended(true);
    runTool("xdotool", {"key", "alt+space"});
    pump(300);
    EXPECT_EQ(toggles, 1) << "nothing is grabbed while suspended";
}

TEST_F(X11KeyEventSourceSystemTest, HeldShortcutTogglesOnPressAndReleaseOnly) {
    bool recording = false;
    // Replaces the fixture's counter so that each toggle also flips the recording, and isBusy
    // below follows it. The monitor thus sees the state its own toggles brought about, as it would
    // in use.
    monitor->onToggle = [&] {
        ++toggles;
        recording = !recording;
    };
    monitor->isBusy = [&] { return recording; };
    ASSERT_TRUE(monitor->start());
    // With detectable auto-repeat a held key sends repeated presses but a single release at the
    // end. Without it each repeat also brings a release, which could not be told from the user
    // letting go.
    EXPECT_TRUE(source->reportsKeyRelease()) << "the server refused detectable auto-repeat";
    EXPECT_TRUE(monitor->holdAvailable());

    KeyRecordingWindow window;
    window.focus();
    // Held well past the auto-repeat delay: one toggle on the press, one on the release.
    runTool("xdotool", {"keydown", "alt+space"});
    ASSERT_TRUE(waitUntil([&] { return toggles == 1; }));
    pump(1200);
    EXPECT_EQ(toggles, 1) << "auto-repeat toggled";
    runTool("xdotool", {"keyup", "space"});
    runTool("xdotool", {"keyup", "alt"});
    ASSERT_TRUE(waitUntil([&] { return toggles == 2; }));
    EXPECT_FALSE(recording);

    // A quick press still toggles and leaves the recording running.
    runTool("xdotool", {"key", "alt+space"});
    ASSERT_TRUE(waitUntil([&] { return toggles == 3; }));
    pump(300);
    // The count goes from 2 to 3 and stays there: unlike the long hold, a short press must not
    // toggle again on release.
    EXPECT_EQ(toggles, 3);
    EXPECT_TRUE(recording);
    // The window had the focus throughout, so a press or repeat of Space (key code 65) that
    // escaped the grab would be in its list.
    const auto keys = window.pressedKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), xcb_keycode_t{65}), 0) << "Space reached the window";
}

TEST_F(X11KeyEventSourceSystemTest, ShortcutTakenByTheDesktopIsReported) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // A second connection is a separate client to the server even within one process, so its grab
    // conflicts with ours.
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, 65,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(problems,
              QStringList{"Alt+Space is already used by your desktop — pick another shortcut in Settings"});
    xcb_disconnect(other);

    // Changing the trigger on a running monitor must grab the new keys and report at once, without
    // another start(). 49 is the app's own code for Space, not the X key code 65.
    monitor->setTrigger(
        Trigger::keyCombo(49, TriggerModifiers(TriggerModifiers::option | TriggerModifiers::shift), "Space"));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(X11KeyEventSourceSystemTest, RecorderCapturesTheNextKeyPressedInOurWindow) {
    X11RecorderKeySource keys(connection.get());
    RecorderModel recorder;
    std::optional<Trigger> captured;
    recorder.onCapture = [&](const Trigger& trigger) { captured = trigger; };
    // The recorder's verdict on each key is passed back through the handler, and the result of
    // install goes back to the recorder.
    recorder.installMonitor = [&] {
        return keys.install([&](const KeyEvent& e) { return recorder.handle(e); });
    };
    recorder.removeMonitor = [&] { keys.remove(); };
    // Grabs are let go while the recorder listens. Otherwise Alt+Space would toggle a dictation
    // and never arrive in the settings window.
    recorder.onListeningChange = [&](bool listening) { monitor->setSuspended(listening); };
    ASSERT_TRUE(monitor->start());

    QWidget settings;
    settings.resize(300, 100);
    settings.show();
    settings.activateWindow();
    // The recorder sees keys that reach our own windows, so ours must be active before any key is
    // sent.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &settings; }));

    recorder.start();
    // The current shortcut is recorded instead of starting a dictation; modifiers alone do nothing.
    runTool("xdotool", {"key", "shift"});
    pump(200);
    EXPECT_TRUE(recorder.listening());
    runTool("xdotool", {"key", "alt+space"});
    ASSERT_TRUE(waitUntil([&] { return captured.has_value(); }));
    EXPECT_EQ(*captured, Trigger::defaultDictation());
    EXPECT_EQ(toggles, 0);
    // A capture ends the listening and removes the key handler by itself; nothing here calls stop.
    EXPECT_FALSE(recorder.listening());
    EXPECT_FALSE(keys.isInstalled());

    // Without the reset the next wait would succeed at once on the previous trigger.
    captured.reset();
    recorder.start();
    runTool("xdotool", {"key", "ctrl+alt+m"});
    ASSERT_TRUE(waitUntil([&] { return captured.has_value(); }));
    EXPECT_EQ(*captured, Trigger::defaultCycle());
}

TEST(X11PlatformSystemTest, ProbeSeesTheDisplayAndTheVirtualMicrophone) {
    // This test has no fixture, so it checks for the display itself, and for a sound server
    // besides.
    if (!test::haveDisplay() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        KELVO_SKIP_WITHOUT_SERVICE("needs the test display and sound server (DISPLAY, PULSE_SERVER)");
    X11Platform platform;
    ASSERT_NE(platform.connection(), nullptr) << platform.connectionError().toStdString();
    const auto probe = platform.makePermissionsProbe();
    EXPECT_EQ(probe->inputControlProblem(), QString());
    EXPECT_EQ(probe->microphoneStatus(), MicrophoneStatus::authorized);
    // On X11 each capability is the app's own, and each was checked on this server (openbox
    // publishes the active window).
    EXPECT_EQ(probe->capabilityStatus(Capability::shortcut).state, CapabilityStatus::State::ready);
    EXPECT_EQ(probe->capabilityStatus(Capability::typing).state, CapabilityStatus::State::ready);
    EXPECT_EQ(probe->capabilityStatus(Capability::focusedApp).state, CapabilityStatus::State::ready);

    // With a status function passed in, the probe must report that function's answer, even though
    // the real microphone was just found authorized.
    X11Platform noMicrophone([] { return MicrophoneStatus::denied; });
    EXPECT_EQ(noMicrophone.makePermissionsProbe()->microphoneStatus(), MicrophoneStatus::denied);
}

} // namespace
} // namespace kelvo
