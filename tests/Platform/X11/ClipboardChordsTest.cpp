/*
 * Checks how an application id and the two window class strings select a chord family, and which
 * paste and copy chords each family gets. It calls plain static functions with literal input, so
 * it needs no display.
 */
#include "Platform/X11/ClipboardChords.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ClipboardChordsTest, ChoosesChordsByApplication) {
    using Family = ClipboardChords::Family;
    // The first three fields are handed to familyOf in this order, and the rows below are
    // initialised by position, so a reordered field would silently swap them.
    struct Case {
        const char* id;
        const char* instance;
        const char* className;
        Family family;
    };
    // With an empty id the class strings alone must decide, and three empty strings still give a
    // family: regular.
    const Case cases[] = {
        {"", "xterm", "XTerm", Family::primaryPasteTerminal},
        {"", "urxvt", "URxvt", Family::primaryPasteTerminal},
        {"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal", Family::terminal},
        {"", "konsole", "konsole", Family::terminal},
        {"", "Alacritty", "Alacritty", Family::terminal},
        {"", "kitty", "kitty", Family::terminal},
        {"org.gnome.TextEditor", "gnome-text-editor", "Gnome-text-editor", Family::regular},
        {"", "Navigator", "firefox", Family::regular},
        {"", "", "", Family::regular},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipboardChords::familyOf(c.id, c.instance, c.className), c.family) << c.className;

    // The flags are Control, then Shift: Ctrl+V, Ctrl+Shift+V and Shift+Insert.
    EXPECT_EQ(ClipboardChords::pasteChord(Family::regular), (KeyChord{XK_v, true, false}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::terminal), (KeyChord{XK_v, true, true}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::primaryPasteTerminal), (KeyChord{XK_Insert, false, true}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::regular), (KeyChord{XK_c, true, false}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::terminal), (KeyChord{XK_c, true, true}));
    // xterm turns any copy chord into ^C for the program inside it: there is none.
    EXPECT_EQ(ClipboardChords::copyChord(Family::primaryPasteTerminal), std::nullopt);
}

} // namespace
} // namespace kelvo
