#pragma once

#include "Models/Trigger.h"
#include "Platform/SessionKind.h"

#include <QString>

#include <optional>

namespace kelvo {

// A stored shortcut written the ways desktops spell key combinations: the GlobalShortcuts
// portal's trigger ("CTRL+ALT+d"), a GTK accelerator for GNOME's keybindings ("<Control><Alt>d"),
// and the binding line of a wlroots compositor's configuration. Keys are named by their keysym
// (the character the key types for letters, digits and punctuation, as the recorder saw it);
// nothing when the key has no name a desktop would understand (e.g. the fn key).
class DesktopShortcutText {
public:
    // The keysym name of the trigger's key, e.g. "space", "d", "F5", "comma".
    static std::optional<QString> keysymName(const Trigger& trigger);

    // The portal's preferred_trigger form: modifiers CTRL, ALT, SHIFT, LOGO and the keysym, joined by "+".
    static std::optional<QString> portalTrigger(const Trigger& trigger);

    // GNOME's accelerator form, e.g. "<Control><Alt>d".
    static std::optional<QString> gtkAccelerator(const Trigger& trigger);

    // The line that makes the compositor run `command` for the trigger: sway's `bindsym`,
    // Hyprland's `bind =`, river's `riverctl map`. Nothing for other desktops.
    static std::optional<QString> compositorConfigLine(const SessionKind& session, const Trigger& trigger,
                                                       const QString& command);
    // Hyprland's line that gives keys to a shortcut an app registered through the portal:
    // `bind = ALT, space, global, :toggle-dictation` (an app outside a sandbox has an empty app id).
    static std::optional<QString> hyprlandGlobalLine(const Trigger& trigger, const QString& shortcutId);
    // Where that line goes, for the text beside it (e.g. "~/.config/sway/config").
    static QString compositorConfigFile(const SessionKind& session);
};

} // namespace kelvo
