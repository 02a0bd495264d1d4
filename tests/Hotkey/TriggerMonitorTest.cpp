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
KeyEvent flagsChanged(qint64 code, quint64 flags) {
    return {KeyEventType::flagsChanged, code, flags, std::nullopt};
}

struct Counts {
    int toggles = 0, cancels = 0, cycles = 0;
    bool operator==(const Counts&) const = default;
};

struct Harness {
    TriggerMonitor monitor;
    Counts counts;
    bool busy = false;

    explicit Harness(KeyEventSource* source = nullptr) : monitor(source) {
        monitor.onToggle = [this] { ++counts.toggles; };
        monitor.onCancel = [this] { ++counts.cancels; };
        monitor.onCycleMode = [this] { ++counts.cycles; };
        monitor.isBusy = [this] { return busy; };
    }
};

const Trigger kAltSpace = Trigger::defaultDictation();
const Trigger kCtrlAltM = Trigger::defaultCycle();

} // namespace

TEST(TriggerMonitor, MatchingTable) {
    const struct {
        const char* name;
        Trigger trigger;
        std::optional<Trigger> cycle;
        bool busy;
        KeyEvent event;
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
    TriggerMonitor m;
    m.setCycleTrigger(kCtrlAltM);
    EXPECT_TRUE(m.handle(down(49, kAlt)));
    EXPECT_TRUE(m.handle(down(46, kCtrl | kAlt)));
    // Without a busy query Esc is never taken.
    EXPECT_FALSE(m.handle(down(53)));
}

TEST(TriggerMonitor, HeldComboRepeats) {
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.monitor.handle(down(49, kAlt));
    EXPECT_EQ(h.counts.toggles, 3);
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
    EXPECT_FALSE(source.deliver({KeyEventType::sourceDisabledByTimeout, 0, 0, {}}));
    EXPECT_FALSE(source.deliver({KeyEventType::sourceDisabledByUserInput, 0, 0, {}}));
    EXPECT_EQ(source.reenableCount, 2);
    TriggerMonitor unsourced;
    EXPECT_FALSE(unsourced.start());
}

TEST(TriggerMonitor, DestroyingTheMonitorUninstallsTheSource) {
    FakeKeyEventSource source;
    {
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
    h.monitor.refreshGrabs();
    EXPECT_TRUE(source.currentGrabs().escape);
    const size_t requests = source.grabHistory.size();
    h.monitor.refreshGrabs(); // unchanged: no new request
    EXPECT_EQ(source.grabHistory.size(), requests);

    h.monitor.setSuspended(true);
    EXPECT_TRUE(source.currentGrabs().isEmpty());
    h.monitor.setSuspended(false);
    h.busy = false;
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
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(reports, 2);
    h.monitor.setTrigger(Trigger::fnKey());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.front().startsWith("The fn key can\u2019t be used"));
    EXPECT_EQ(source.currentGrabs().dictation, std::nullopt);
    source.functionKeySupported = true;
    h.monitor.setTrigger(kAltSpace);
    h.monitor.setTrigger(Trigger::fnKey());
    EXPECT_TRUE(reported.isEmpty());
}

TEST(KeyCodeMap, PhysicalPositions) {
    const struct {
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
