#pragma once

#include "Platform/X11/KeyChord.h"
#include "Platform/X11/WindowClues.h"

#include <QString>

#include <optional>

namespace kelvo {

// Which keystrokes paste and copy in a given application. Terminals keep Ctrl+V and Ctrl+C for the
// program running inside them and use Ctrl+Shift+V / Ctrl+Shift+C; xterm and rxvt have no clipboard
// chord at all by default and paste the PRIMARY selection with Shift+Insert.
class ClipboardChords {
public:
    enum class Family { regular, terminal, primaryPasteTerminal };

    // Classifies by application id and the two WM_CLASS strings (instance, class), compared without
    // regard to case.
    static Family familyOf(const QString& applicationID, const QString& wmInstance, const QString& wmClass);
    // Classifies by every clue: the program behind the window first (a terminal started with a name
    // of its own, `foot -a notes` or `xterm -class Notes`, is still that terminal), then each name,
    // also in the forms desktop entries give it ("debian-xterm", "org.codeberg.dnkl.foot",
    // "org.kde.konsole.desktop").
    static Family familyOf(const WindowClues& clues);

    // The file name of the program process `pid` runs (its executable, else its command name);
    // empty when the process is gone or unreadable. `procRoot` is the proc file system's mount.
    static QString executableOf(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

    static KeyChord pasteChord(Family family);
    // Nothing for xterm and rxvt: they copy on selection and have no copy chord, and what would be
    // one elsewhere reaches the program inside them (Ctrl+Shift+C arrives as ^C).
    static std::optional<KeyChord> copyChord(Family family);
};

} // namespace kelvo
