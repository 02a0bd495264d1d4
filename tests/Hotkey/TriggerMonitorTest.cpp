/*
 * Checks how TriggerMonitor turns key events into toggle, cancel and cycle callbacks, which events
 * it consumes, and which keys it asks its source to grab. Most tests pass events straight to
 * handle(); others start the monitor on a fake source and deliver events through that. The outcome
 * depends on state kept between events, such as whether the trigger is held, when it was pressed
 * and whether the monitor is suspended. Time comes from a clock callback, so tests move it by
 * hand. The last tests check KeyCodeMap, which translates between Linux evdev or X11 key codes and
 * the codes used in the events.
 */
#include "Hotkey/TriggerMonitor.h"

#include "Hotkey/FakeKeyEventSource.h"
#include "Hotkey/KeyCodeMap.h"

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

constexpr quint64 kAlt = TriggerModifiers::optionFlag;
constexpr quint64 kCtrl = TriggerModifiers::controlFlag;
constexpr quint64 kShift = TriggerModifiers::shiftFlag;
constexpr quint64 kCapsLock = 0x10000;
constexpr quint64 kFn = TriggerModifiers::functionFlag;

KeyEvent down(qint64 code, quint64 flags = 0) {
    return {KeyEventType::keyDown, code, flags, std::nullopt};
}
KeyEvent up(qint64 code, quint64 flags = 0) {
    return {KeyEventType::keyUp, code, flags, std::nullopt};
}
// Modifier keys and fn arrive this way when pressed or released. flags holds the state after the
// change, so code 63 with kFn set is a press of fn and code 63 with 0 is its release.
KeyEvent flagsChanged(qint64 code, quint64 flags) {
    return {KeyEventType::flagsChanged, code, flags, std::nullopt};
}

// How often the callbacks ran, in the order toggles, cancels, cycles that the matching table uses:
// {0, 1, 0} is one cancel.
struct Counts {
    int toggles = 0, cancels = 0, cycles = 0;
    bool operator==(const Counts&) const = default;
};

// Plays the application around the monitor: the callbacks count calls and keep a recording flag
// that the monitor queries back. The lambdas hold this, so an instance must not be copied or
// moved.
struct Harness {
    TriggerMonitor monitor;
    Counts counts;
    // Busy for a reason other than recording; isBusy answers true for either one.
    bool busy = false;
    // Flipped by every toggle, as the app starts and stops recording.
    bool recording = false;
    // Milliseconds returned by the monitor's clock. It stands still unless a test sets it, so
    // events in a row can share one time.
    qint64 time = 0;

    explicit Harness(KeyEventSource* source = nullptr) : monitor(source) {
        monitor.onToggle = [this] {
            ++counts.toggles;
            recording = !recording;
        };
        monitor.onCancel = [this] {
            ++counts.cancels;
            recording = false;
        };
        monitor.onCycleMode = [this] { ++counts.cycles; };
        monitor.isBusy = [this] { return busy || recording; };
        monitor.isRecording = [this] { return recording; };
        monitor.clock = [this] { return time; };
    }
};

// Also the monitor's own default: tests that never call setTrigger() press Alt+Space and expect a
// match.
const Trigger kAltSpace = Trigger::defaultDictation();
const Trigger kCtrlAltM = Trigger::defaultCycle();

} // namespace

// A key combination matches on its key code and the exact set of modifiers that count; caps lock
// and unrelated flag bits are ignored. down(49, kAlt | kCapsLock | 0x20) therefore toggles, while
// down(49, kAlt | kShift) passes through.
TEST(TriggerMonitor, MatchingTable) {
    const struct {
        const char* name;
        Trigger trigger;
        // No cycle shortcut when empty. With the same key and modifiers as the dictation trigger,
        // dictation wins even if the label differs.
        std::optional<Trigger> cycle;
        bool busy;
        KeyEvent event;
        // Separate from counts because an fn press toggles and is still passed on, unlike a
        // matching key combination.
        bool consumed;
        Counts counts;
    } cases[] = {
        {"Alt+Space toggles", kAltSpace, std::nullopt, false, down(49, kAlt), true, {1, 0, 0}},
        {"caps lock is ignored",
         kAltSpace,
         std::nullopt,
         false,
         down(49, kAlt | kCapsLock | 0x20),
         true,
         {1, 0, 0}},
        {"Alt+Shift+Space passes", kAltSpace, std::nullopt, false, down(49, kAlt | kShift), false, {}},
        {"plain Space passes", kAltSpace, std::nullopt, false, down(49), false, {}},
        {"key-up never matches",
         kAltSpace,
         std::nullopt,
         false,
         {KeyEventType::keyUp, 49, kAlt, {}},
         false,
         {}},
        {"modifier change passes", kAltSpace, std::nullopt, false, flagsChanged(58, kAlt), false, {}},
        {"Esc while idle passes", kAltSpace, std::nullopt, false, down(53), false, {}},
        {"Esc while busy cancels", kAltSpace, std::nullopt, true, down(53), true, {0, 1, 0}},
        {"Esc with modifiers while busy cancels",
         kAltSpace,
         std::nullopt,
         true,
         down(53, kShift),
         true,
         {0, 1, 0}},
        {"cycle shortcut cycles", kAltSpace, kCtrlAltM, false, down(46, kCtrl | kAlt), true, {0, 0, 1}},
        {"cycle needs exact modifiers", kAltSpace, kCtrlAltM, false, down(46, kAlt), false, {}},
        {"cycle equal to dictation toggles",
         kAltSpace,
         Trigger::keyCombo(49, TriggerModifiers(2), "Other label"),
         false,
         down(49, kAlt),
         true,
         {1, 0, 0}},
        {"fn cycle never fires", kAltSpace, Trigger::fnKey(), false, flagsChanged(63, kFn), false, {}},
        {"fn press toggles but passes",
         Trigger::fnKey(),
         std::nullopt,
         false,
         flagsChanged(63, kFn),
         false,
         {1, 0, 0}},
        {"fn flag on another key is ignored",
         Trigger::fnKey(),
         std::nullopt,
         false,
         flagsChanged(58, kFn | kAlt),
         false,
         {}},
        {"fn trigger ignores key-downs", Trigger::fnKey(), std::nullopt, false, down(63, kFn), false, {}},
        {"fn trigger still lets Esc cancel", Trigger::fnKey(), std::nullopt, true, down(53), true, {0, 1, 0}},
        {"combo without modifiers",
         Trigger::keyCombo(0, TriggerModifiers(), "A"),
         std::nullopt,
         false,
         down(0),
         true,
         {1, 0, 0}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.busy = c.busy;
        h.monitor.setTrigger(c.trigger);
        h.monitor.setCycleTrigger(c.cycle);
        EXPECT_EQ(h.monitor.handle(c.event), c.consumed) << c.name;
        EXPECT_EQ(h.counts, c.counts) << c.name;
    }
}

TEST(TriggerMonitor, MatchedEventsAreConsumedEvenWithoutCallbacks) {
    // No source and no callbacks: handle() works on its own, and a missing action callback must
    // not decide whether a shortcut is swallowed.
    TriggerMonitor m;
    m.setCycleTrigger(kCtrlAltM);
    EXPECT_TRUE(m.handle(down(49, kAlt)));
    EXPECT_TRUE(m.handle(down(46, kCtrl | kAlt)));
    // Without a busy query Esc is never taken.
    EXPECT_FALSE(m.handle(down(53)));
}

TEST(TriggerMonitor, AutoRepeatNeverTogglesAgain) {
    Harness h;
    h.monitor.setBehaviour(ShortcutBehaviour::toggle);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(h.monitor.handle(down(49, kAlt)));
        // Presses come at 0, 30 and 60 ms with no release between them, so the second and third
        // count as repeats. They are still consumed, otherwise they would be passed on as ordinary
        // key presses.
        h.time += 30;
    }
    EXPECT_EQ(h.counts.toggles, 1);
    EXPECT_TRUE(h.monitor.handle(up(49, kAlt)));
    EXPECT_FALSE(h.monitor.triggerHeld());
    h.monitor.handle(down(49, kAlt));
    EXPECT_EQ(h.counts.toggles, 2);
}

// One step of a press-and-release sequence: the time it happens at and the event.
struct Step {
    // Clock value in milliseconds counted from the start of the case, not from the previous step.
    qint64 at;
    KeyEvent event;
};

// With ShortcutBehaviour::both a press toggles at once, and its release toggles again if the key
// was held for at least holdThresholdMs and that press was the one that started recording. Press
// at 0 and release at 1200 gives 2 toggles; release at 120 gives 1 and recording goes on. With
// hold, even a quick release ends the recording, and with toggle the release does nothing.
TEST(TriggerMonitor, HoldToTalkTable) {
    const KeyEvent press = down(49, kAlt), release = up(49, kAlt), altRelease = up(58, 0);
    // The release is recognised without its modifiers, since Alt may already be up when Space is
    // released.
    const KeyEvent spaceReleaseWithoutAlt = up(49, 0);
    const KeyEvent esc = down(53);
    const struct {
        const char* name;
        ShortcutBehaviour behaviour;
        // Without releases a repeat can't be told from a new press, so presses at 0 and 500 both
        // toggle and the release at 1000 changes nothing.
        bool releasesReported;
        std::vector<Step> steps;
        // Starts and stops together. A cancel is not counted, so Esc during a hold leaves 1 toggle
        // with recording off.
        int toggles;
        bool recordingAfter;
    } cases[] = {
        {"both: held key records until released",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {500, press}, {530, press}, {1200, release}},
         2,
         false},
        {"both: quick press toggles on",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {120, release}},
         1,
         true},
        {"both: second quick press toggles off",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {120, release}, {2000, press}, {2100, release}},
         2,
         false},
        {"both: press held to stop a toggled recording does not restart it",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {100, release}, {3000, press}, {3800, release}},
         2,
         false},
        {"both: exactly the threshold counts as a hold",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {TriggerMonitor::holdThresholdMs, release}},
         2,
         false},
        {"both: modifier released first, hold ends with the key",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {600, altRelease}, {650, spaceReleaseWithoutAlt}},
         2,
         false},
        {"both: Esc during a hold cancels, the release starts nothing",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {500, esc}, {900, release}},
         1,
         false},
        {"hold: quick press still ends on release",
         ShortcutBehaviour::hold,
         true,
         {{0, press}, {100, release}},
         2,
         false},
        {"hold: long hold",
         ShortcutBehaviour::hold,
         true,
         {{0, press}, {900, press}, {4000, release}},
         2,
         false},
        {"toggle: release never stops",
         ShortcutBehaviour::toggle,
         true,
         {{0, press}, {2000, release}},
         1,
         true},
        {"toggle: repeats ignored, next press stops",
         ShortcutBehaviour::toggle,
         true,
         {{0, press}, {600, press}, {630, press}, {700, release}, {1500, press}},
         2,
         false},
        {"release lost: a press long after counts again",
         ShortcutBehaviour::toggle,
         true,
         {{0, press}, {TriggerMonitor::lostReleaseMs + 10, press}},
         2,
         false},
        {"source without releases: every press toggles",
         ShortcutBehaviour::both,
         false,
         {{0, press}, {500, press}, {1000, release}},
         2,
         false},
        {"key-up of another key is not the release",
         ShortcutBehaviour::both,
         true,
         {{0, press}, {800, up(0, kAlt)}},
         1,
         true},
    };
    for (const auto& c : cases) {
        FakeKeyEventSource source;
        source.keyReleaseReported = c.releasesReported;
        Harness h(&source);
        h.monitor.setBehaviour(c.behaviour);
        for (const Step& step : c.steps) {
            // Set before handle(), because the monitor reads the clock to measure how long the key
            // was down.
            h.time = step.at;
            h.monitor.handle(step.event);
        }
        EXPECT_EQ(h.counts.toggles, c.toggles) << c.name;
        EXPECT_EQ(h.recording, c.recordingAfter) << c.name;
    }
}

TEST(TriggerMonitor, HeldCycleShortcutSwitchesOnce) {
    Harness h;
    h.monitor.setCycleTrigger(kCtrlAltM);
    const KeyEvent press = down(46, kCtrl | kAlt);
    for (qint64 at : {0, 500, 530, 560}) {
        h.time = at;
        EXPECT_TRUE(h.monitor.handle(press));
    }
    EXPECT_EQ(h.counts.cycles, 1);
    EXPECT_TRUE(h.monitor.handle(up(46, kCtrl | kAlt)));
    // The clock still reads 560 here: the release re-arms the shortcut, not elapsed time.
    h.monitor.handle(press);
    EXPECT_EQ(h.counts.cycles, 2);
}

// Sets no behaviour, which shows that the monitor starts out with ShortcutBehaviour::both: the
// release after 800 ms ends the recording here, while the quick releases in
// FnPressCountsOncePerHold do not toggle.
TEST(TriggerMonitor, HeldFnKeyRecordsUntilReleased) {
    Harness h;
    h.monitor.setTrigger(Trigger::fnKey());
    h.monitor.handle(flagsChanged(63, kFn));
    h.time = 800;
    h.monitor.handle(flagsChanged(63, 0));
    EXPECT_EQ(h.counts.toggles, 2);
    EXPECT_FALSE(h.recording);
}

TEST(TriggerMonitor, SuspensionAndNewTriggerForgetAHeldKey) {
    Harness h;
    h.monitor.handle(down(49, kAlt));
    ASSERT_TRUE(h.monitor.triggerHeld());
    h.monitor.setSuspended(true);
    h.monitor.setSuspended(false);
    EXPECT_FALSE(h.monitor.triggerHeld());
    // Past the hold threshold, so the release below would stop the recording if the press were
    // still remembered.
    h.time = 1000;
    EXPECT_FALSE(h.monitor.handle(up(49, kAlt))); // not ours any more: nothing stops
    EXPECT_TRUE(h.recording);
    h.monitor.handle(down(49, kAlt));
    EXPECT_FALSE(h.recording);
}

TEST(TriggerMonitor, FnPressCountsOncePerHold) {
    Harness h;
    h.monitor.setTrigger(Trigger::fnKey());
    const KeyEvent press = flagsChanged(63, kFn), release = flagsChanged(63, 0);
    for (const KeyEvent& e : {press, release, press, release})
        EXPECT_FALSE(h.monitor.handle(e));
    EXPECT_EQ(h.counts.toggles, 2);

    // Holding fn while typing other keys toggles once.
    h.monitor.handle(press);
    h.monitor.handle(down(0, kFn));
    h.monitor.handle(flagsChanged(63, kFn));
    h.monitor.handle(down(1, kFn));
    EXPECT_EQ(h.counts.toggles, 3);
    EXPECT_TRUE(h.monitor.fnDown());
}

// A release missed during suspension would leave fn marked as down and the next press ignored.
// Toggles rise to 2 and then 3 although no fn release is delivered, and setting a trigger equal to
// the old one clears the state as well.
TEST(TriggerMonitor, StaleFnStateIsClearedByTriggerChangeAndSuspension) {
    Harness h;
    h.monitor.setTrigger(Trigger::fnKey());
    h.monitor.handle(flagsChanged(63, kFn));
    h.monitor.setSuspended(true);
    h.monitor.setSuspended(false);
    h.monitor.handle(flagsChanged(63, kFn));
    EXPECT_EQ(h.counts.toggles, 2);
    h.monitor.setTrigger(Trigger::fnKey());
    EXPECT_FALSE(h.monitor.fnDown());
    h.monitor.handle(flagsChanged(63, kFn));
    EXPECT_EQ(h.counts.toggles, 3);
}

TEST(TriggerMonitor, SuspendedPassesEverything) {
    Harness h;
    h.busy = true;
    h.monitor.setCycleTrigger(kCtrlAltM);
    h.monitor.setSuspended(true);
    for (const KeyEvent& e : {down(49, kAlt), down(53), down(46, kCtrl | kAlt)})
        EXPECT_FALSE(h.monitor.handle(e));
    EXPECT_EQ(h.counts, Counts());
}

TEST(TriggerMonitor, StartInstallsOnceAndReenablesDisabledSource) {
    FakeKeyEventSource source;
    source.allowInstall = false;
    Harness h(&source);
    EXPECT_FALSE(h.monitor.start());
    EXPECT_FALSE(h.monitor.isActive());
    EXPECT_TRUE(source.grabHistory.empty());
    source.allowInstall = true;
    EXPECT_TRUE(h.monitor.start());
    EXPECT_TRUE(h.monitor.start());
    EXPECT_EQ(source.installCount, 2);
    EXPECT_TRUE(h.monitor.isActive());

    EXPECT_TRUE(source.deliver(down(49, kAlt)));
    EXPECT_EQ(h.counts.toggles, 1);
    // The source reports that it was switched off. The monitor answers by re-enabling it and does
    // not consume the event.
    EXPECT_FALSE(source.deliver({KeyEventType::sourceDisabledByTimeout, 0, 0, {}}));
    EXPECT_FALSE(source.deliver({KeyEventType::sourceDisabledByUserInput, 0, 0, {}}));
    EXPECT_EQ(source.reenableCount, 2);
    TriggerMonitor unsourced;
    EXPECT_FALSE(unsourced.start());
}

TEST(TriggerMonitor, DestroyingTheMonitorUninstallsTheSource) {
    FakeKeyEventSource source;
    {
        // The inner scope ends the monitor's life before the source's, so the source can be
        // checked for what the destructor left behind: no install, no grabs, and no delivery to
        // the destroyed monitor.
        TriggerMonitor monitor(&source);
        ASSERT_TRUE(monitor.start());
        EXPECT_TRUE(source.isInstalled());
    }
    EXPECT_FALSE(source.isInstalled());
    EXPECT_TRUE(source.currentGrabs().isEmpty());
    EXPECT_FALSE(source.deliver(down(49, kAlt)));
}

TEST(TriggerMonitor, GrabsFollowShortcutsBusyStateAndSuspension) {
    FakeKeyEventSource source;
    Harness h(&source);
    h.monitor.setCycleTrigger(kCtrlAltM);
    ASSERT_TRUE(h.monitor.start());
    EXPECT_EQ(source.currentGrabs(), (KeyGrabRequest{kAltSpace, kCtrlAltM, false}));

    h.busy = true;
    // Setting busy tells the monitor nothing; refreshGrabs() queries isBusy again and adds Esc to
    // the request. Grabbing Esc just while busy leaves the key to other programs the rest of the
    // time.
    h.monitor.refreshGrabs();
    EXPECT_TRUE(source.currentGrabs().escape);
    const size_t requests = source.grabHistory.size();
    h.monitor.refreshGrabs(); // unchanged: no new request
    EXPECT_EQ(source.grabHistory.size(), requests);

    h.monitor.setSuspended(true);
    EXPECT_TRUE(source.currentGrabs().isEmpty());
    h.monitor.setSuspended(false);
    h.busy = false;
    // Same key and modifiers as the dictation trigger, so it is left out of the request. busy was
    // cleared after the suspension ended, and this call picks that up too, hence escape is false.
    h.monitor.setCycleTrigger(Trigger::keyCombo(49, TriggerModifiers(2), "Space"));
    EXPECT_EQ(source.currentGrabs(), (KeyGrabRequest{kAltSpace, std::nullopt, false}));
    h.monitor.setCycleTrigger(Trigger::fnKey());
    EXPECT_EQ(source.currentGrabs().cycle, std::nullopt);
}

TEST(TriggerMonitor, RefusedGrabsAndFnTriggerAreReported) {
    FakeKeyEventSource source;
    source.refused = {kAltSpace};
    Harness h(&source);
    QStringList reported;
    int reports = 0;
    h.monitor.onGrabProblems = [&](const QStringList& p) {
        reported = p;
        ++reports;
    };
    ASSERT_TRUE(h.monitor.start());
    EXPECT_EQ(reported, QStringList{"Alt+Space is already used by another program."});
    h.monitor.setTrigger(Trigger::keyCombo(101, TriggerModifiers(), "F9"));
    // An empty list is reported too, so the receiver can clear an old message; that makes the
    // second report.
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(reports, 2);
    h.monitor.setTrigger(Trigger::fnKey());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.front().startsWith("The fn key can\u2019t be used"));
    EXPECT_EQ(source.currentGrabs().dictation, std::nullopt);
    source.functionKeySupported = true;
    // kAltSpace is still refused here, so this step brings its problem back and the empty result
    // below comes from the now supported fn key.
    h.monitor.setTrigger(kAltSpace);
    h.monitor.setTrigger(Trigger::fnKey());
    EXPECT_TRUE(reported.isEmpty());
}

TEST(TriggerMonitor, ProblemsStayCurrentAfterKeymapChangesAndOnActivation) {
    FakeKeyEventSource source;
    source.refused = {kAltSpace};
    Harness h(&source);
    QStringList reported;
    h.monitor.onGrabProblems = [&](const QStringList& p) { reported = p; };
    ASSERT_TRUE(h.monitor.start());
    ASSERT_EQ(reported.size(), 1);

    // The user frees Alt+Space in the desktop's settings and comes back: activation asks again
    // although the shortcut did not change here.
    source.refused.clear();
    // refreshGrabs() skips an identical request, but start() on an installed source has to send it
    // again here, since the source's answer may have changed.
    const size_t requests = source.grabHistory.size();
    EXPECT_TRUE(h.monitor.start());
    EXPECT_EQ(source.grabHistory.size(), requests + 1);
    EXPECT_EQ(source.currentGrabs().dictation, kAltSpace);
    EXPECT_TRUE(reported.isEmpty());

    // After a keymap change the source renews its grabs on its own and finds the key taken.
    source.announceProblems({"Alt+Space is already used by your desktop"});
    EXPECT_EQ(reported, QStringList{"Alt+Space is already used by your desktop"});
    EXPECT_EQ(h.monitor.grabProblems(), reported);
}

TEST(KeyCodeMap, PhysicalPositions) {
    const struct {
        // evdev numbers are the Linux kernel's key codes. X11 adds 8 to them, so X11 65 is evdev
        // 57, which is code 49.
        int evdev;
        qint64 code;
    } cases[] = {{57, 49}, {30, 0},    {50, 46},  {1, 53},   {28, 36},
                 {96, 76}, {105, 123}, {59, 122}, {88, 111}, {56, 58}};
    for (const auto& c : cases) {
        EXPECT_EQ(KeyCodeMap::fromEvdev(c.evdev), c.code) << c.evdev;
        EXPECT_EQ(KeyCodeMap::toEvdev(c.code), c.evdev) << c.code;
    }
    EXPECT_EQ(KeyCodeMap::fromX11(65), 49);
    EXPECT_EQ(KeyCodeMap::toX11(46), 58);
    EXPECT_EQ(KeyCodeMap::fromEvdev(0), std::nullopt);
    EXPECT_EQ(KeyCodeMap::toEvdev(63), std::nullopt); // fn has no Linux key
    // Holds if no two evdev codes share one code: a shared one could convert back to just one of
    // them.
    for (int evdev = 0; evdev < 256; ++evdev) {
        if (const auto code = KeyCodeMap::fromEvdev(evdev)) {
            EXPECT_EQ(KeyCodeMap::toEvdev(*code), evdev);
        }
    }
    EXPECT_TRUE(KeyCodeMap::isModifierKey(*KeyCodeMap::fromEvdev(42)));
    EXPECT_EQ(TriggerModifiers::fromFlags(KeyCodeMap::flagsFromQt(Qt::AltModifier | Qt::KeypadModifier)),
              TriggerModifiers(TriggerModifiers::option));
    EXPECT_EQ(TriggerModifiers::fromFlags(KeyCodeMap::flagsFromQt(Qt::ControlModifier | Qt::ShiftModifier |
                                                                  Qt::MetaModifier | Qt::AltModifier)),
              TriggerModifiers(15));
    EXPECT_FALSE(KeyCodeMap::isModifierKey(49));
}

TEST(KeyCodeMap, KeysWithoutAStandardCodeStillGetOneAndAName) {
    // Menu has the contextual-menu code; Print, Pause and media keys live above the standard codes.
    const struct {
        int evdev;
        // Keys without a standard code get 256 plus their evdev number: Print is 99 + 256 = 355.
        // Menu, Volume Up and Mute have standard codes and keep them.
        qint64 code;
        const char* label;
    } cases[] = {{127, 110, "Menu"},       {99, 355, "Print"},       {119, 375, "Pause"},
                 {164, 420, "Play/Pause"}, {163, 419, "Next Track"}, {165, 421, "Previous Track"},
                 {115, 72, "Volume Up"},   {113, 74, "Mute"}};
    for (const auto& c : cases) {
        EXPECT_EQ(KeyCodeMap::fromEvdev(c.evdev), c.code) << c.evdev;
        EXPECT_EQ(KeyCodeMap::toEvdev(c.code), c.evdev) << c.code;
        EXPECT_EQ(Trigger::label(c.code, std::nullopt), QString(c.label)) << c.label;
    }
    // Num Lock and Scroll Lock are lock keys, never shortcuts; an extra code never aliases a key
    // that has a standard one (evdev 57 is Space, 49).
    EXPECT_EQ(KeyCodeMap::fromEvdev(69), std::nullopt);
    EXPECT_EQ(KeyCodeMap::fromEvdev(70), std::nullopt);
    // Decoding has to apply the same exclusions: 325 would stand for Num Lock, and 313 would be a
    // second code for Space.
    EXPECT_EQ(KeyCodeMap::toEvdev(256 + 69), std::nullopt);
    EXPECT_EQ(KeyCodeMap::toEvdev(256 + 57), std::nullopt);
}
