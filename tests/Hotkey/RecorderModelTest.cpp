/*
 * Checks how RecorderModel turns key events into a captured shortcut. While it listens, handle()
 * tells whether it consumed an event, and a usable key goes to onCapture and ends listening.
 * Listening is tied to a monitor that the model installs and removes through callbacks, which the
 * tests replace with counters. No real keyboard hook is involved: events are built by hand and
 * passed straight to handle().
 */
#include "Hotkey/RecorderModel.h"

#include "Hotkey/KeyCodeMap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvo;

namespace {

// Wires the model's callbacks to counters and lists. The lambdas hold this, so an instance must
// stay where it was built and not be copied.
struct Recorder {
    RecorderModel model;
    std::vector<Trigger> captured;
    std::vector<bool> listeningChanges;
    int installs = 0, removals = 0;

    Recorder() {
        model.onCapture = [this](const Trigger& t) { captured.push_back(t); };
        model.onListeningChange = [this](bool on) { listeningChanges.push_back(on); };
        model.installMonitor = [this] {
            ++installs;
            return true;
        };
        model.removeMonitor = [this] { ++removals; };
    }
};

KeyEvent event(KeyEventType type, qint64 code, quint64 flags, std::optional<QString> chars = std::nullopt) {
    return {type, code, flags, std::move(chars)};
}

} // namespace

TEST(RecorderModel, CaptureRules) {
    // consumed, capture and stillListening are separate results: Esc is consumed and ends
    // listening with no capture, while the unusable key is consumed and listening goes on.
    const struct {
        const char* name;
        KeyEvent event;
        bool consumed;
        std::optional<Trigger> capture;
        bool stillListening;
    } cases[] = {
        {"A alone", event(KeyEventType::keyDown, 0, 0, "a"), true,
         Trigger::keyCombo(0, TriggerModifiers(), "A"), false},
        {"Ctrl+Alt+M", event(KeyEventType::keyDown, 46, 0x40000 | 0x80000 | 0x10000, "m"), true,
         Trigger::defaultCycle(), false},
        {"Return", event(KeyEventType::keyDown, 36, 0, "\r"), true,
         Trigger::keyCombo(36, TriggerModifiers(), QStringLiteral("\u21A9")), false},
        {"unknown key without text", event(KeyEventType::keyDown, 105, 0), true,
         Trigger::keyCombo(105, TriggerModifiers(), "key105"), false},
        {"fn", event(KeyEventType::flagsChanged, 63, 0x800000), true, Trigger::fnKey(), false},
        {"Esc", event(KeyEventType::keyDown, 53, 0), true, std::nullopt, false},
        {"shift alone", event(KeyEventType::flagsChanged, 56, 0x20000), false, std::nullopt, true},
        {"fn release", event(KeyEventType::flagsChanged, 63, 0), false, std::nullopt, true},
        {"key-up", event(KeyEventType::keyUp, 0, 0, "a"), false, std::nullopt, true},
        {"Num Lock", event(KeyEventType::keyDown, KeyCodeMap::unusableKeyCode, 0), true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.model.start();
        EXPECT_EQ(r.model.handle(c.event), c.consumed) << c.name;
        EXPECT_EQ(r.captured.size(), c.capture ? 1u : 0u) << c.name;
        // Guards front() when an expected capture did not arrive; the size check above reports
        // that case but does not abort the test.
        if (c.capture && !r.captured.empty()) {
            EXPECT_EQ(r.captured.front(), *c.capture) << c.name;
        }
        EXPECT_EQ(r.model.listening(), c.stillListening) << c.name;
        EXPECT_EQ(r.removals, c.stillListening ? 0 : 1) << c.name;
    }
}

TEST(RecorderModel, AKeyThatCantBeAShortcutIsSaidSo) {
    Recorder r;
    int refusals = 0;
    // The callback is optional: CaptureRules sends the same key without setting it.
    r.model.onUnusableKey = [&] { ++refusals; };
    r.model.start();
    EXPECT_TRUE(r.model.handle(event(KeyEventType::keyDown, KeyCodeMap::unusableKeyCode, 0)));
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(r.model.listening());
    EXPECT_TRUE(r.captured.empty());
}

TEST(RecorderModel, ListeningChangesAreReportedOnce) {
    Recorder r;
    r.model.toggle();
    r.model.start(); // already listening with a monitor: nothing happens
    EXPECT_EQ(r.installs, 1);
    r.model.toggle();
    // Already stopped by the toggle above, so this adds neither a removal nor a second false.
    r.model.stop();
    EXPECT_EQ(r.listeningChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(r.removals, 1);
}

TEST(RecorderModel, FailedMonitorInstallEndsOnNextToggle) {
    Recorder r;
    r.model.installMonitor = [] { return false; };
    r.model.toggle();
    // A failed install leaves the model listening without a monitor. The next toggle ends that
    // state and removes nothing, as nothing was installed.
    EXPECT_TRUE(r.model.listening());
    EXPECT_FALSE(r.model.hasMonitor());
    r.model.toggle();
    EXPECT_FALSE(r.model.listening());
    EXPECT_EQ(r.removals, 0);
    EXPECT_EQ(r.listeningChanges, (std::vector<bool>{true, false}));
}
