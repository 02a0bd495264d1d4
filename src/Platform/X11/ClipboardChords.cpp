/*
 * Sorts windows into regular applications, terminals and xterm-like terminals, and maps each
 * family to its paste and copy chords. Both familyOf() overloads look lower-cased names up in
 * fixed sets; the one taking WindowClues also tries the variants that nameForms() builds.
 * Xterm-like names are checked before the general ones, and a name found in no set ends up
 * regular. executableOf() supplies a program name from the proc file system for that lookup.
 */
#include "Platform/X11/ClipboardChords.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <X11/keysym.h>

namespace kelvo {

namespace {

// Lower-cased WM_CLASS names and application ids of terminal emulators.
const QSet<QString>& terminals() {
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

// Terminals pasted into with Shift+Insert. They are kept out of terminals(), whose members get
// Ctrl+Shift+V. Entries must be lower case, as lookups lower-case the name first.
const QSet<QString>& primaryPasteTerminals() {
    static const QSet<QString> names{"xterm",         "uxterm",       "urxvt", "rxvt",      "urxvtd",
                                     "urxvt-unicode", "rxvt-unicode", "aterm", "koi8rxterm"};
    return names;
}

// Program file names of terminals whose binary is named unlike their windows (the kernel's
// command name is cut to 15 characters).
const QSet<QString>& terminalPrograms() {
    // "gnome-terminal-" is "gnome-terminal-server" cut to 15 characters. Such entries are matched
    // against program names alone, never against window names.
    static const QSet<QString> names{
        "gnome-terminal-server", "gnome-terminal-", "wezterm-gui", "kgx",
        "xfce4-terminal",        "konsole",         "ptyxis",      "ptyxis-agent"};
    return names;
}

// The forms a terminal's name takes: as given, without ".desktop", without Debian's "debian-"
// prefix of its desktop entries, and the last part of a reverse-domain id.
QStringList nameForms(const QString& raw) {
    // "debian-xterm.desktop" becomes "debian-xterm" and "xterm"; "org.codeberg.dnkl.foot" becomes
    // itself and "foot". An empty name gives no forms and so matches nothing.
    QString name = raw.trimmed().toLower();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    if (name.isEmpty())
        return {};
    QStringList forms{name};
    if (name.startsWith(QLatin1String("debian-")))
        forms << name.mid(7);
    // A dot at the very start or end is no separator, which keeps empty forms out of the list.
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0 && dot + 1 < name.size())
        forms << name.mid(dot + 1);
    return forms;
}

// All forms are tried against the xterm-like set before any is tried against the general one. No
// match returns nothing rather than regular, so the caller can go on to its next clue.
std::optional<ClipboardChords::Family> familyOfName(const QString& raw, bool program) {
    const QStringList forms = nameForms(raw);
    for (const QString& form : forms)
        if (primaryPasteTerminals().contains(form))
            return ClipboardChords::Family::primaryPasteTerminal;
    for (const QString& form : forms)
        if (terminals().contains(form) || (program && terminalPrograms().contains(form)))
            return ClipboardChords::Family::terminal;
    return std::nullopt;
}

} // namespace

// Compares whole names without building variants: "org.codeberg.dnkl.foot" is regular here, but a
// terminal for the overload that takes WindowClues.
ClipboardChords::Family ClipboardChords::familyOf(const QString& applicationID, const QString& wmInstance,
                                                  const QString& wmClass) {
    const QString names[] = {applicationID.toLower(), wmInstance.toLower(), wmClass.toLower()};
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

ClipboardChords::Family ClipboardChords::familyOf(const WindowClues& clues) {
    // A recognised program settles the matter. An empty or unknown one, such as a shell or an
    // interpreter, leaves the decision to the names.
    if (const auto byProgram = familyOfName(clues.executable, true))
        return *byProgram;
    // Among the names, an xterm-like one wins over a generic terminal one.
    const QString* names[] = {&clues.applicationID, &clues.desktopEntry, &clues.wmInstance, &clues.wmClass};
    std::optional<Family> found;
    for (const QString* name : names) {
        const auto family = familyOfName(*name, false);
        if (family == Family::primaryPasteTerminal)
            return *family;
        // Remembered but not returned, because a later name may still turn out to be xterm-like.
        if (family)
            found = family;
    }
    return found.value_or(Family::regular);
}

QString ClipboardChords::executableOf(qint64 pid, const QString& procRoot) {
    if (pid <= 0)
        return {};
    const QString process = procRoot + QLatin1Char('/') + QString::number(pid);
    // The executable's link can only be read for one's own processes; the command name always.
    const QString target = QFileInfo(process + QStringLiteral("/exe")).symLinkTarget();
    // The kernel appends " (deleted)", 10 characters, to the link of a binary that was replaced or
    // removed while running, as after an upgrade. Cutting it off keeps the file name recognisable.
    if (!target.isEmpty())
        return QFileInfo(target.endsWith(QLatin1String(" (deleted)")) ? target.chopped(10) : target)
            .fileName();
    QFile comm(process + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the command name with a newline, which would defeat the set lookup if it
    // stayed.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// The fields are key, Control, Shift: a terminal gets Ctrl+Shift+V, an xterm-like one
// Shift+Insert, a regular application Ctrl+V.
KeyChord ClipboardChords::pasteChord(Family family) {
    switch (family) {
    case Family::terminal:
        return {XK_v, true, true};
    case Family::primaryPasteTerminal:
        return {XK_Insert, false, true};
    case Family::regular:
        break;
    }
    return {XK_v, true, false};
}

// Callers have to handle the empty result and send no keystroke for it.
std::optional<KeyChord> ClipboardChords::copyChord(Family family) {
    switch (family) {
    case Family::regular:
        return KeyChord{XK_c, true, false};
    case Family::terminal:
        return KeyChord{XK_c, true, true};
    case Family::primaryPasteTerminal:
        break;
    }
    return std::nullopt;
}

} // namespace kelvo
