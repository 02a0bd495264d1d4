/*
 * Checks how a trigger is written as text for each place that takes a shortcut: the portal's
 * trigger string, the GTK accelerator, and the config line of a wlroots compositor. The first test
 * runs a table of triggers through all three conversions. The second keeps one trigger and changes
 * the session, since the config line depends on the desktop as well. Where a target has no
 * spelling for a trigger or session, the result must test false.
 */
#include "Platform/Wayland/DesktopShortcutText.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TriggerModifiers mods(qint64 raw) {
    return TriggerModifiers(raw);
}

// The expected strings fix the modifier order as well as the names: command with shift comes out
// as SHIFT+LOGO, Shift then Super, and Shift then Mod4. Letters are lowered, so "M" becomes m,
// while F9 keeps its case and "," turns into the name comma.
TEST(DesktopShortcutTextTest, WritesTheCombinationAsEachDesktopSpellsIt) {
    struct Case {
        Trigger trigger;
        const char* portal;
        const char* gtk;
        const char* sway;
    };
    const qint64 ctrlAlt = TriggerModifiers::control | TriggerModifiers::option;
    const Case cases[] = {
        {Trigger::defaultDictation(), "ALT+space", "<Alt>space", "bindsym Mod1+space exec voxtrel --toggle"},
        {Trigger::keyCombo(46, mods(ctrlAlt), "M"), "CTRL+ALT+m", "<Control><Alt>m",
         "bindsym Ctrl+Mod1+m exec voxtrel --toggle"},
        {Trigger::keyCombo(101, mods(TriggerModifiers::command | TriggerModifiers::shift), "F9"),
         "SHIFT+LOGO+F9", "<Shift><Super>F9", "bindsym Shift+Mod4+F9 exec voxtrel --toggle"},
        {Trigger::keyCombo(43, mods(TriggerModifiers::control), ","), "CTRL+comma", "<Control>comma",
         "bindsym Ctrl+comma exec voxtrel --toggle"},
        // A layout where the key types "ö": its keysym, not the US key at that position.
        {Trigger::keyCombo(41, mods(TriggerModifiers::option), "Ö"), "ALT+odiaeresis", "<Alt>odiaeresis",
         "bindsym Mod1+odiaeresis exec voxtrel --toggle"},
    };
    // Only the config line needs a session; the portal and GTK spellings depend on the trigger
    // alone.
    SessionKind sway;
    sway.server = SessionKind::Server::wayland;
    sway.desktop = SessionKind::Desktop::wlroots;
    sway.desktopName = QStringLiteral("sway");
    for (const Case& c : cases) {
        const std::string what = c.trigger.displayText().toStdString();
        EXPECT_EQ(DesktopShortcutText::portalTrigger(c.trigger), QString::fromUtf8(c.portal)) << what;
        EXPECT_EQ(DesktopShortcutText::gtkAccelerator(c.trigger), QString::fromUtf8(c.gtk)) << what;
        EXPECT_EQ(
            DesktopShortcutText::compositorConfigLine(sway, c.trigger, QStringLiteral("voxtrel --toggle")),
            QString::fromUtf8(c.sway))
            << what;
    }
    EXPECT_FALSE(DesktopShortcutText::portalTrigger(Trigger::fnKey()));
    EXPECT_FALSE(DesktopShortcutText::gtkAccelerator(Trigger::keyCombo(105, mods(0), "key105")));
}

// Both sessions here are wlroots at first, so desktopName alone must select between the Hyprland
// and river syntax.
TEST(DesktopShortcutTextTest, ConfigLinesForOtherWlrootsCompositorsAndNoneElsewhere) {
    SessionKind session;
    session.server = SessionKind::Server::wayland;
    session.desktop = SessionKind::Desktop::wlroots;
    const Trigger trigger =
        Trigger::keyCombo(2, TriggerModifiers(TriggerModifiers::control | TriggerModifiers::option), "D");
    session.desktopName = QStringLiteral("Hyprland");
    EXPECT_EQ(DesktopShortcutText::compositorConfigLine(session, trigger, "voxtrel --toggle"),
              QStringLiteral("bind = CTRL ALT, d, exec, voxtrel --toggle"));
    // Hyprland's portal leaves the keys of a registered shortcut to a `global` line.
    EXPECT_EQ(DesktopShortcutText::hyprlandGlobalLine(trigger, "toggle-dictation"),
              QStringLiteral("bind = CTRL ALT, d, global, :toggle-dictation"));
    session.desktopName = QStringLiteral("river");
    EXPECT_EQ(DesktopShortcutText::compositorConfigLine(session, trigger, "voxtrel --toggle"),
              QStringLiteral("riverctl map normal Control+Alt d spawn 'voxtrel --toggle'"));
    // The trigger stays the same, so the missing line can come only from the change of desktop.
    session.desktop = SessionKind::Desktop::gnome;
    session.desktopName = QStringLiteral("GNOME");
    EXPECT_FALSE(DesktopShortcutText::compositorConfigLine(session, trigger, "voxtrel --toggle"));
}

} // namespace
} // namespace kelvo
