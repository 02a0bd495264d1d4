// The rows of "what works on this desktop" as built from the probed states: each row's word,
// sentence and one action, the shortcut problems the monitor met, and the summary the tray panel
// and the Home checklist show.
#include "Permissions/SetupList.h"

#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Kind = SetupItem::Kind;
using State = SetupItem::State;
using Action = CapabilityStatus::Action;

// Returns a copy, so a row can be taken straight out of the temporary vector that build() returns.
// A missing kind is a non-fatal failure: the caller goes on with a default item, and its own
// expectations then run against that.
SetupItem itemOf(const std::vector<SetupItem>& items, Kind kind) {
    for (const SetupItem& item : items)
        if (item.kind == kind)
            return item;
    ADD_FAILURE() << "no row of kind " << int(kind);
    return {};
}

// Each case sets the microphone status and device on the probe and checks the whole row that comes
// out. An authorized microphone can still need action: the muted case is authorized at level 40
// and must read “Muted”, not “Found”.
TEST(SetupListTest, MicrophoneRowSaysWhichDeviceAndItsLevelOrWhatIsMissing) {
    const struct {
        const char* name;
        MicrophoneStatus status;
        // Name, input level in percent and muted flag. A level of -1 means unknown and drops the
        // level from the sentence; an empty device makes the row speak of the sound server's
        // default instead of a name.
        MicrophoneDevice device;
        State state;
        QString word;
        QString sentence;
    } cases[] = {
        {"level known",
         MicrophoneStatus::authorized,
         {"USB Mic", 85, false},
         State::works,
         "Found",
         "Voxtrel records from “USB Mic”, input level 85 %."},
        {"level unknown",
         MicrophoneStatus::authorized,
         {"USB Mic", -1, false},
         State::works,
         "Found",
         "Voxtrel records from “USB Mic”."},
        {"nothing said",
         MicrophoneStatus::authorized,
         {},
         State::works,
         "Found",
         "The sound server has a microphone, and Voxtrel records from its default."},
        {"muted",
         MicrophoneStatus::authorized,
         {"USB Mic", 40, true},
         State::needsAction,
         "Muted",
         "“USB Mic” is muted — turn it on in your desktop’s sound settings."},
        {"none",
         MicrophoneStatus::denied,
         {},
         State::needsAction,
         "No microphone",
         "The sound server offers no microphone — plug one in, or pick one in your desktop’s sound "
         "settings."},
    };
    // Probe, launcher and manager are new for each case, so no state carries over. The probe is
    // filled in before the manager is built, which is why no refresh() is needed here.
    for (const auto& c : cases) {
        FakePermissionsProbe probe;
        probe.microphone = c.status;
        probe.device = c.device;
        FakeSettingsLauncher launcher;
        PermissionsManager manager(probe, launcher);
        const SetupItem item = itemOf(SetupList::build(manager, {}), Kind::microphone);
        EXPECT_EQ(item.state, c.state) << c.name;
        EXPECT_EQ(item.statusWord, c.word) << c.name;
        EXPECT_EQ(item.sentence, c.sentence) << c.name;
        // The sound settings are always one click away, also to change the level.
        EXPECT_EQ(item.action, Action::openSoundSettings) << c.name;
        EXPECT_EQ(item.actionText, "Sound settings…") << c.name;
        EXPECT_TRUE(item.required) << c.name;
    }
}

TEST(SetupListTest, CapabilityRowsTakeTheProbesWordsActionsAndKeys) {
    FakePermissionsProbe probe;
    // The initializers are positional: state, sentence, action, line to copy, a flag, the keys as
    // the desktop reports them, and last the probe's own button text. An entry that stops early
    // leaves the later ones at their defaults.
    probe.capabilities[Capability::shortcut] = {
        CapabilityStatus::State::byDesktop, "Bound by KDE Plasma.", Action::none, {}, false, "Meta+D"};
    probe.capabilities[Capability::typing] = {CapabilityStatus::State::needsAction,
                                              "Allow it once.",
                                              Action::requestPermission,
                                              {},
                                              false,
                                              {},
                                              "Allow in KDE…"};
    probe.capabilities[Capability::focusedApp] = CapabilityStatus::unavailable("Not on GNOME.");
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    // The trigger is the combination the user asked for. It differs from the probe's Meta+D on
    // purpose, so the keys check below can tell which of the two the row took.
    std::vector<SetupItem> items = SetupList::build(manager, {.trigger = "Alt+Space"});
    // Fatal, because the lines below index up to items[4].
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, Kind::microphone);
    EXPECT_EQ(items[4].kind, Kind::tray);

    SetupItem shortcut = itemOf(items, Kind::shortcut);
    EXPECT_EQ(shortcut.state, State::works);
    EXPECT_EQ(shortcut.statusWord, "Bound by the desktop");
    EXPECT_EQ(shortcut.keys, "Meta+D"); // the desktop's keys, not the ones asked for
    EXPECT_EQ(shortcut.action, Action::none);
    SetupItem typing = itemOf(items, Kind::typing);
    EXPECT_EQ(typing.statusWord, "Needs permission");
    // The probe supplied this text, and it reaches the row unchanged.
    EXPECT_EQ(typing.actionText, "Allow in KDE…");
    EXPECT_EQ(itemOf(items, Kind::focusedApp).statusWord, "Not on this desktop");
    EXPECT_FALSE(itemOf(items, Kind::focusedApp).required);
    // The focused-app row is unavailable too, but it is not required, so the summary names typing
    // alone.
    EXPECT_EQ(SetupList::missingSummary(items), "Typing into apps");
    EXPECT_FALSE(SetupList::requiredDone(items));

    // Grabbed without the desktop's word on the keys: the keys asked for. A grab the desktop then
    // refused needs setup after all.
    probe.capabilities[Capability::shortcut] = CapabilityStatus::ready("Voxtrel takes it from the X server.");
    // The probe changed after the manager was built, so the manager has to read it again before
    // the next build() can show the new state.
    manager.refresh();
    EXPECT_EQ(itemOf(SetupList::build(manager, {.trigger = "Alt+Space"}), Kind::shortcut).keys, "Alt+Space");
    // The capability itself still reads ready here. The reported problem overrides it: the row
    // turns to needsAction, takes the problem as its sentence and offers the keyboard settings.
    shortcut =
        itemOf(SetupList::build(manager, {.shortcutProblems = {"Alt+Space is taken."}}), Kind::shortcut);
    EXPECT_EQ(shortcut.state, State::needsAction);
    EXPECT_EQ(shortcut.sentence, "Alt+Space is taken.");
    EXPECT_EQ(shortcut.actionText, "Keyboard settings…");
    EXPECT_TRUE(shortcut.keys.isEmpty());

    // A line to copy comes with the row; without the line there is nothing to copy.
    probe.capabilities[Capability::shortcut] = {CapabilityStatus::State::needsAction,
                                                "Add this line:", Action::copyConfigLine,
                                                "bindsym Mod1+space exec voxtrel --toggle"};
    // Makes the manager pick up the copyConfigLine entry; the row then carries the line itself
    // next to the action, so the view has the text to put on the clipboard.
    manager.refresh();
    shortcut = itemOf(SetupList::build(manager, {}), Kind::shortcut);
    EXPECT_EQ(shortcut.configLine, "bindsym Mod1+space exec voxtrel --toggle");
    EXPECT_EQ(shortcut.actionText, "Copy the line");
    // Only the line is removed; the probe still asks for copyConfigLine. The row must drop the
    // action by itself, or the button would copy nothing.
    probe.capabilities[Capability::shortcut].configLine.clear();
    manager.refresh();
    EXPECT_EQ(itemOf(SetupList::build(manager, {}), Kind::shortcut).action, Action::none);

    // While the desktop asks the user there is nothing to click.
    probe.capabilities[Capability::typing] = CapabilityStatus::waitingFor("Answer the desktop’s dialog.");
    manager.refresh();
    // The waiting state leaves both the action and its text empty, so no button without a purpose
    // can appear.
    typing = itemOf(SetupList::build(manager, {}), Kind::typing);
    EXPECT_EQ(typing.state, State::waiting);
    EXPECT_EQ(typing.action, Action::none);
    EXPECT_TRUE(typing.actionText.isEmpty());
}

// Covers the rows that cannot be fixed by the user. An unavailable row counts as settled, so
// required typing without input control does not keep the checklist open.
TEST(SetupListTest, WithoutInputControlTypingCopiesAndNothingRequiredIsLeftToDo) {
    FakePermissionsProbe probe;
    // Applies to the whole desktop session rather than to one capability, and it outranks the
    // typing capability that is set to ready below. The same text becomes the typing row's
    // sentence.
    probe.inputProblem = "The X server has no XTEST extension.";
    probe.capabilities[Capability::shortcut] = CapabilityStatus::ready();
    // The desktop would allow typing, but nothing reaches any app without input control.
    probe.capabilities[Capability::typing] = CapabilityStatus::ready("Typing works.");
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    // Without a tray the row's sentence has to name the command that cancels, since the tray menu
    // is not there to do it.
    const std::vector<SetupItem> items = SetupList::build(manager, {.trayAvailable = false});
    const SetupItem typing = itemOf(items, Kind::typing);
    EXPECT_EQ(typing.state, State::unavailable);
    EXPECT_EQ(typing.statusWord, "Copies only");
    EXPECT_EQ(typing.sentence, "The X server has no XTEST extension.");
    const SetupItem tray = itemOf(items, Kind::tray);
    EXPECT_EQ(tray.statusWord, "No tray");
    EXPECT_TRUE(tray.sentence.contains("voxtrel --cancel"));
    EXPECT_TRUE(SetupList::missingSummary(items).isEmpty());
    EXPECT_TRUE(SetupList::requiredDone(items));

    // A microphone still being asked for is not done, but there is nothing to click either.
    probe.microphone = MicrophoneStatus::notDetermined;
    // A second manager on the same probe reads the changed microphone at construction. The input
    // problem and the capabilities stay as they were, so the microphone is what makes the outcome
    // differ.
    PermissionsManager asking(probe, launcher);
    const std::vector<SetupItem> waiting = SetupList::build(asking, {});
    EXPECT_EQ(itemOf(waiting, Kind::microphone).state, State::waiting);
    // requiredDone() and missingSummary() are not opposites. A required row in the waiting state
    // keeps the first false, yet the second stays empty because it lists what the user can act on.
    EXPECT_FALSE(SetupList::requiredDone(waiting));
    EXPECT_TRUE(SetupList::missingSummary(waiting).isEmpty());
}

} // namespace
} // namespace kelvo
