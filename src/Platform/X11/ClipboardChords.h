#pragma once

#include "Platform/X11/KeyChord.h"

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

    static KeyChord pasteChord(Family family);
    // Nothing for xterm and rxvt: they copy on selection and have no copy chord, and what would be
    // one elsewhere reaches the program inside them (Ctrl+Shift+C arrives as ^C).
    static std::optional<KeyChord> copyChord(Family family);
};

} // namespace kelvo
