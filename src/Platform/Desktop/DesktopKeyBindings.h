#pragma once

#include "Platform/Desktop/DesktopKeyBinding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

// The shortcuts the desktop's own settings assign, where they can be read: the window-manager
// key bindings of GNOME (GSettings org.gnome.desktop.wm.keybindings), Cinnamon
// (org.cinnamon.desktop.keybindings.wm) and MATE (org.mate.Marco.window-keybindings and
// org.mate.Marco.global-keybindings), and KDE's global shortcuts (kglobalshortcutsrc). A window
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
};

} // namespace kelvo
