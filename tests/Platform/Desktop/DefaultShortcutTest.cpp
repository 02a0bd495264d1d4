// The first run's shortcut against the keybindings desktops really ship with (read the way each
// desktop stores them), and the cancel combination that goes beside a desktop-bound shortcut.
#include "Hotkey/DefaultShortcutChooser.h"
#include "Platform/Desktop/DesktopKeyBindings.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Builds the binding list of a desktop that stores plain accelerator strings. The pairs are
// written action first, while parseAccelerator() takes the accelerator first. An accelerator that
// does not parse is skipped without a failure, so a typing mistake in a table row shows up as a
// combination that is unexpectedly free.
QList<DesktopKeyBinding> accelerators(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QList<DesktopKeyBinding> bindings;
    for (const auto& [action, accelerator] : entries) {
        if (auto binding = DesktopKeyBindings::parseAccelerator(accelerator, action))
            bindings.append(*binding);
    }
    return bindings;
}

// The modifiers are bits joined with |, so space(kCtrl | kAlt) is Ctrl+Alt+Space.
Trigger space(qint64 modifiers) {
    return Trigger::keyCombo(Trigger::spaceKeyCode, TriggerModifiers(modifiers), QStringLiteral("Space"));
}

// Linux names for the modifier bits, which the trigger type calls option, control, shift and
// command: Alt is option and Super is command.
constexpr qint64 kAlt = TriggerModifiers::option;
constexpr qint64 kCtrl = TriggerModifiers::control;
constexpr qint64 kShift = TriggerModifiers::shift;
constexpr qint64 kSuper = TriggerModifiers::command;

// Holds two of the usual choices in different places: Ctrl+Alt+Space among the custom commands and
// Alt+Space among the window manager's defaults. The window manager has no custom set here, so its
// defaults apply. Both are taken, which leaves Alt+Super+Space. The override property is a bool
// and not a shortcut.
const QByteArray kXfceShortcuts = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-keyboard-shortcuts" version="1.0">
  <property name="commands" type="empty">
    <property name="default" type="empty">
      <property name="&lt;Alt&gt;F2" type="string" value="xfce4-appfinder --collapsed"/>
    </property>
    <property name="custom" type="empty">
      <property name="&lt;Alt&gt;F2" type="string" value="xfce4-appfinder --collapsed"/>
      <property name="&lt;Primary&gt;&lt;Alt&gt;space" type="string" value="xfce4-popup-whiskermenu"/>
      <property name="override" type="bool" value="true"/>
    </property>
  </property>
  <property name="xfwm4" type="empty">
    <property name="default" type="empty">
      <property name="&lt;Alt&gt;space" type="string" value="popup_menu_key"/>
      <property name="&lt;Alt&gt;F4" type="string" value="close_window_key"/>
    </property>
  </property>
</channel>
)";

// The user moved the window menu to Alt+F3: the custom set replaces the default one.
const QByteArray kXfceMenuMoved = R"(<channel name="xfce4-keyboard-shortcuts" version="1.0">
  <property name="xfwm4" type="empty">
    <property name="default" type="empty">
      <property name="&lt;Alt&gt;space" type="string" value="popup_menu_key"/>
    </property>
    <property name="custom" type="empty">
      <property name="&lt;Alt&gt;F3" type="string" value="popup_menu_key"/>
    </property>
  </property>
</channel>
)";

// C-A-space starts a key chain and has no action of its own, only a nested keybind. It still has
// to count as taken, because openbox grabs it to wait for the next key. With A-space on the client
// menu, the first free choice is again Alt+Super+Space.
const QByteArray kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <chainQuitKey>C-g</chainQuitKey>
    <keybind key="A-space"><action name="ShowMenu"><menu>client-menu</menu></action></keybind>
    <keybind key="C-A-space">
      <keybind key="t"><action name="Execute"><command>xterm</command></action></keybind>
    </keybind>
    <keybind key="W-e"><action name="Execute"><command>kfmclient</command></action></keybind>
  </keyboard>
</openbox_config>
)";

// The expected results show the order of the choices: Alt+Space, then Ctrl+Alt+Space, then
// Alt+Super+Space. On GNOME the first is the window menu and the second is free, so Ctrl+Alt+Space
// wins; Super+Space being bound there does not matter.
TEST(DefaultShortcutTest, FirstRunTakesTheFirstCombinationTheDesktopLeavesFree) {
    // The KDE row lists several shortcuts for one action, separated by tabs, so Alt+Space must be
    // found inside “Alt+Space, Alt+F2, Search”. Its holder is reported by the friendly name,
    // KRunner, and not by the group name.
    const struct {
        const char* desktop;
        QList<DesktopKeyBinding> bindings;
        Trigger expected;
        const char* noteNames; // who the note says holds Alt+Space; null: no note
    } cases[] = {
        {"GNOME",
         accelerators({{"activate-window-menu", "<Alt>space"},
                       {"switch-input-source", "<Super>space"},
                       {"toggle-overview", "<Super>s"}}),
         space(kCtrl | kAlt), "your desktop’s window menu"},
        {"KDE Plasma 5",
         DesktopKeyBindings::parseKdeShortcuts(
             "[org.kde.krunner.desktop]\n"
             "_k_friendly_name=KRunner\n"
             "_launch=Alt+Space\tAlt+F2\tSearch,Alt+Space\tAlt+F2\tSearch,KRunner\n"
             "[kwin]\n"
             "Window Operations Menu=Alt+F3,Alt+F3,Window Operations Menu\n"),
         space(kCtrl | kAlt), "KRunner"},
        {"Xfce", DesktopKeyBindings::parseXfceShortcuts(kXfceShortcuts), space(kAlt | kSuper),
         "your desktop’s window menu"},
        {"Xfce, window menu moved", DesktopKeyBindings::parseXfceShortcuts(kXfceMenuMoved), space(kAlt),
         nullptr},
        {"Cinnamon", accelerators({{"activate-window-menu", "<Alt>space"}, {"panel-run-dialog", "<Alt>F2"}}),
         space(kCtrl | kAlt), "your desktop’s window menu"},
        {"MATE",
         accelerators({{"activate-window-menu", "<Alt>space"},
                       {"run-command-terminal", "<Primary><Alt>t"},
                       {"switch-windows", "<Alt>Tab"}}),
         space(kCtrl | kAlt), "your desktop’s window menu"},
        {"openbox", DesktopKeyBindings::parseOpenboxConfig(kOpenboxConfig), space(kAlt | kSuper),
         "your desktop’s window menu"},
        {"none", {}, space(kAlt), nullptr},
    };
    for (const auto& c : cases) {
        // The chooser knows nothing of desktops; it asks this function about a trigger and gets a
        // verdict. The lambda borrows c and is used within the call only.
        const auto choice = DefaultShortcutChooser::choose(
            [&](const Trigger& trigger) { return DesktopKeyBindings::verdictFor(c.bindings, trigger); });
        // Compares what the user would read, which also makes a failure message legible.
        EXPECT_EQ(choice.trigger.displayText(), c.expected.displayText()) << c.desktop;
        EXPECT_EQ(choice.verdict.state, ShortcutVerdict::State::works) << c.desktop;
        // When the first choice was passed over, the note has to say both what was chosen and who
        // holds Alt+Space. The expected text goes through fromUtf8 because of the curly apostrophe
        // in it.
        if (c.noteNames) {
            EXPECT_TRUE(choice.note.contains(c.expected.displayText())) << c.desktop;
            EXPECT_TRUE(choice.note.contains(QString::fromUtf8(c.noteNames)))
                << c.desktop << ": " << choice.note.toStdString();
        } else {
            EXPECT_TRUE(choice.note.isEmpty()) << c.desktop << ": " << choice.note.toStdString();
        }
    }
}

// Three fixed verdict functions replace the parsed bindings: one where everything is taken, one
// where nothing can be checked, and one where Alt+Space alone is taken.
TEST(DefaultShortcutTest, NothingFreeOrNothingCheckedKeepsAltSpace) {
    // With no free choice the chooser falls back to the default trigger but keeps the taken
    // verdict, so the caller can tell this result from a real find.
    const auto allTaken = DefaultShortcutChooser::choose(
        [](const Trigger&) { return ShortcutVerdict::taken(QStringLiteral("another program")); });
    EXPECT_EQ(allTaken.trigger, Trigger::defaultDictation());
    EXPECT_TRUE(allTaken.verdict.isTaken()); // so the first run stores nothing
    EXPECT_TRUE(allTaken.note.contains(QStringLiteral("the other usual choices")))
        << allTaken.note.toStdString();

    // An unchecked verdict is not a refusal: the first choice is kept, and without a known holder
    // there is nothing to put in a note.
    const auto unchecked =
        DefaultShortcutChooser::choose([](const Trigger&) { return ShortcutVerdict::unchecked(); });
    EXPECT_EQ(unchecked.trigger, Trigger::defaultDictation());
    EXPECT_EQ(unchecked.verdict.state, ShortcutVerdict::State::unchecked);
    EXPECT_TRUE(unchecked.note.isEmpty());

    // "try …" names a free one other than the taken shortcut itself.
    const auto onlyAltSpaceTaken = [](const Trigger& t) {
        return t == Trigger::defaultDictation() ? ShortcutVerdict::taken(QStringLiteral("x"))
                                                : ShortcutVerdict::works();
    };
    // Alt+Space is taken, so the next choice is offered. In the second call Ctrl+Alt+Space would
    // work, but it is the very shortcut being replaced, so the search moves on to Alt+Super+Space.
    EXPECT_EQ(DefaultShortcutChooser::alternative(onlyAltSpaceTaken, Trigger::defaultDictation()),
              space(kCtrl | kAlt));
    EXPECT_EQ(DefaultShortcutChooser::alternative(onlyAltSpaceTaken, space(kCtrl | kAlt)),
              space(kAlt | kSuper));
}

// Key names compare without regard to case, modifiers must be equal as a set: a binding on
// Alt+Shift+Space leaves Alt+Space free. The last row has the right modifier and differs in the
// key alone.
TEST(DefaultShortcutTest, BindingsMatchByKeyNameAndExactModifiers) {
    const struct {
        const char* accelerator;
        Trigger trigger;
        bool matches;
    } cases[] = {
        {"<Alt>space", space(kAlt), true},
        {"<Alt>Space", space(kAlt), true},
        {"<Alt><Shift>space", space(kAlt), false},
        {"<Primary><Alt>d", Trigger::keyCombo(2, TriggerModifiers(kCtrl | kAlt), QStringLiteral("D")), true},
        {"<Super>F5", Trigger::keyCombo(96, TriggerModifiers(kSuper), QStringLiteral("F5")), true},
        {"<Super>F5", Trigger::keyCombo(97, TriggerModifiers(kSuper), QStringLiteral("F6")), false},
    };
    for (const auto& c : cases) {
        const auto binding = DesktopKeyBindings::parseAccelerator(c.accelerator, "a");
        // Fatal, because the optional is dereferenced on the next line.
        ASSERT_TRUE(binding) << c.accelerator;
        EXPECT_EQ(DesktopKeyBindings::matches(*binding, c.trigger), c.matches) << c.accelerator;
    }
    // The cancel combination is the dictation shortcut plus Shift: Alt+Space gives
    // Alt+Shift+Space. A shortcut that already holds Shift would cancel with its own keys, so it
    // gets none, and neither does the fn key.
    EXPECT_EQ(DefaultShortcutChooser::cancelFor(space(kAlt)), space(kAlt | kShift));
    EXPECT_EQ(DefaultShortcutChooser::cancelFor(space(kCtrl | kShift)), std::nullopt);
    EXPECT_EQ(DefaultShortcutChooser::cancelFor(Trigger::fnKey()), std::nullopt);
}

} // namespace
} // namespace kelvo
