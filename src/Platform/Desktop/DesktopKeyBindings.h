#pragma once

#include "Hotkey/ShortcutVerdict.h"
#include "Models/Trigger.h"
#include "Platform/Desktop/DesktopKeyBinding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

// The shortcuts the desktop's own settings assign, where they can be read: the window-manager
// key bindings of GNOME (GSettings org.gnome.desktop.wm.keybindings, org.gnome.shell.keybindings
// and the media keys), Cinnamon (org.cinnamon.desktop.keybindings.wm) and MATE
// (org.mate.Marco.window-keybindings and org.mate.Marco.global-keybindings), KDE's global
// shortcuts (kglobalshortcutsrc), Xfce's keyboard shortcuts (the xfconf channel
// xfce4-keyboard-shortcuts) and openbox's key bindings (rc.xml). A window
// manager can take a shortcut after this app did, or on a device grab the server does not
// report; its settings still say that it wants it.
class DesktopKeyBindings {
public:
    // The bindings of the desktops named in `currentDesktop` (XDG_CURRENT_DESKTOP: a colon-separated
    // list such as "ubuntu:GNOME"). Only a running desktop's settings count: GNOME's schemas are
    // installed on many systems that run another window manager.
    static QList<DesktopKeyBinding> read(const QString& currentDesktop);

    // "<Alt>space", "<Primary><Shift>q", "<Super>Up": nothing for an empty or disabled value.
    static std::optional<DesktopKeyBinding> parseAccelerator(const QString& accelerator,
                                                             const QString& action);
    // The [component] sections of kglobalshortcutsrc: "Action=Alt+F3\tMeta+X,Alt+F3,Friendly name".
    static QList<DesktopKeyBinding> parseKdeShortcuts(const QByteArray& file);
    // xfce4-keyboard-shortcuts.xml: per group (commands, xfwm4) the "custom" set where the user has
    // one, else the "default" set; each property is named by its accelerator, its value the action.
    static QList<DesktopKeyBinding> parseXfceShortcuts(const QByteArray& file);
    // openbox's rc.xml: <keybind key="A-space"> with the name of its first action (and the menu a
    // ShowMenu action opens). A key chain counts by its first combination, which openbox holds.
    static QList<DesktopKeyBinding> parseOpenboxConfig(const QByteArray& file);

    // Whether the binding is the trigger's combination, by key name (no keymap needed).
    static bool matches(const DesktopKeyBinding& binding, const Trigger& trigger);
    // The verdict of the bindings for a trigger: taken by the first that matches, else works.
    static ShortcutVerdict verdictFor(const QList<DesktopKeyBinding>& bindings, const Trigger& trigger);
    // Who an action is for the user: "your desktop’s window menu", "KRunner", or the action's own
    // name in quotes.
    static QString describe(const QString& action);
};

} // namespace kelvo
