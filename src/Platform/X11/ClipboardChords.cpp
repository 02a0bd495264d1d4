/*
 * Sorts applications into three families by name and gives each family its paste and copy
 * keystrokes. familyOf() looks the names up in two fixed sets, and its result is what pasteChord()
 * and copyChord() take. The sets are built on first use and only read afterwards, so no call
 * depends on an earlier one. An application found in neither set is treated as a regular one.
 */
#include "Platform/X11/ClipboardChords.h"

#include <QSet>

#include <X11/keysym.h>

namespace kelvo {

namespace {

// Lower-cased WM_CLASS names and application ids of terminal emulators.
const QSet<QString>& terminals() {
    // Entries must be lower case: familyOf() lowers the name it looks up, not the entries, and
    // matches whole names only.
    static const QSet<QString> names{
        "gnome-terminal",
        "gnome-terminal-server",
        "org.gnome.terminal",
        "org.gnome.console",
        "kgx",
        "konsole",
        "org.kde.konsole",
        "xfce4-terminal",
        "terminator",
        "tilix",
        "com.gexperts.tilix",
        "alacritty",
        "kitty",
        "terminology",
        "lxterminal",
        "mate-terminal",
        "qterminal",
        "sakura",
        "st",
        "st-256color",
        "foot",
        "footclient",
        "wezterm",
        "org.wezfurlong.wezterm",
        "guake",
        "tilda",
        "yakuake",
        "cool-retro-term",
        "deepin-terminal",
        "io.elementary.terminal",
        "com.raggesilver.blackbox",
        "ptyxis",
        "org.gnome.ptyxis",
        "terminal",
        "x-terminal-emulator",
        "lxqt-terminal",
        "roxterm",
        "eterm",
        "ghostty",
        "com.mitchellh.ghostty",
        "contour",
        "warp",
        "tabby",
        "hyper",
    };
    return names;
}

const QSet<QString>& primaryPasteTerminals() {
    static const QSet<QString> names{"xterm",         "uxterm",       "urxvt", "rxvt",
                                     "urxvt-unicode", "rxvt-unicode", "aterm"};
    return names;
}

} // namespace

ClipboardChords::Family ClipboardChords::familyOf(const QString& applicationID, const QString& wmInstance,
                                                  const QString& wmClass) {
    const QString names[] = {applicationID.toLower(), wmInstance.toLower(), wmClass.toLower()};
    // All three names are tried against this set before the other, so a match here wins wherever
    // it occurs. Instance "urxvt" with class "Terminal" gives primaryPasteTerminal, although
    // "terminal" is in the other set.
    for (const QString& name : names) {
        if (!name.isEmpty() && primaryPasteTerminals().contains(name))
            return Family::primaryPasteTerminal;
    }
    for (const QString& name : names) {
        if (!name.isEmpty() && terminals().contains(name))
            return Family::terminal;
    }
    return Family::regular;
}

KeyChord ClipboardChords::pasteChord(Family family) {
    switch (family) {
    case Family::terminal:
        // The initialiser order is keysym, control, shift: this is Ctrl+Shift+V, and the Insert
        // chord below is Shift alone.
        return {XK_v, true, true};
    case Family::primaryPasteTerminal:
        return {XK_Insert, false, true};
    case Family::regular:
        break;
    }
    return {XK_v, true, false};
}

std::optional<KeyChord> ClipboardChords::copyChord(Family family) {
    switch (family) {
    case Family::regular:
        return KeyChord{XK_c, true, false};
    case Family::terminal:
        return KeyChord{XK_c, true, true};
    case Family::primaryPasteTerminal:
        break;
    }
    // An empty result means there is no keystroke to send, so callers must test it before use.
    return std::nullopt;
}

} // namespace kelvo
