/*
 * Checks how a window is sorted into one of three families and which key chords each family gets.
 * Two tables feed familyOf, the first with three plain strings and the second with a WindowClues,
 * and the chord lookups are compared per family. The last case covers executableOf, which finds a
 * program name of the sort the second table uses as a clue. No X server is needed: the only
 * outside things are a short-lived sleep process and a temporary directory laid out like /proc.
 */
#include "Platform/X11/ClipboardChords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ClipboardChordsTest, ChoosesChordsByApplication) {
    using Family = ClipboardChords::Family;
    // The three strings go to familyOf in this order. The class name doubles as the failure label,
    // so the all-empty row fails without one.
    struct Case {
        const char* id;
        const char* instance;
        const char* className;
        Family family;
    };
    // The last three rows must fall through to regular, so that a window nobody recognises gets
    // the ordinary chords. The gnome-text-editor row sits beside gnome-terminal-server to show
    // that a shared "gnome-" start is not enough to count as a terminal.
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

    // The two flags are Control, then Shift: {XK_v, true, true} is Ctrl+Shift+V and {XK_Insert,
    // false, true} is Shift+Insert.
    EXPECT_EQ(ClipboardChords::pasteChord(Family::regular), (KeyChord{XK_v, true, false}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::terminal), (KeyChord{XK_v, true, true}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::primaryPasteTerminal), (KeyChord{XK_Insert, false, true}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::regular), (KeyChord{XK_c, true, false}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::terminal), (KeyChord{XK_c, true, true}));
    // xterm turns any copy chord into ^C for the program inside it: there is none.
    EXPECT_EQ(ClipboardChords::copyChord(Family::primaryPasteTerminal), std::nullopt);
}

// Each terminal in the forms desktops report it: a Wayland app id, an X11 class, the desktop entry
// its class maps to, the program behind the window, and started under a name of its own.
TEST(ClipboardChordsTest, RecognisesTerminalsByEveryClue) {
    using Family = ClipboardChords::Family;
    struct Case {
        const char* what;
        // Filled by position: app id, X11 instance, X11 class, desktop entry, program name. Empty
        // braces mean that the clue is not known.
        WindowClues clues;
        Family family;
    };
    // Where the window's names say only "notes", the verdict has to come from the program:
    // {"notes", {}, {}, {}, "foot"} is a terminal by its fifth value alone. The terminator row is
    // the reverse, since python3 says nothing and the class must decide. Desktop ids count with
    // and without ".desktop". "gnome-terminal-" is 15 characters long, which is as much of a
    // command name as Linux keeps.
    const Case cases[] = {
        {"foot app id", {"foot", {}, {}, {}, {}}, Family::terminal},
        {"foot desktop entry", {{}, {}, {}, "org.codeberg.dnkl.foot.desktop", {}}, Family::terminal},
        {"foot -a notes", {"notes", {}, {}, {}, "foot"}, Family::terminal},
        {"kitty class", {{}, "kitty", "kitty", {}, {}}, Family::terminal},
        {"kitty --class notes", {{}, "notes", "notes", {}, "kitty"}, Family::terminal},
        {"alacritty app id", {"Alacritty", {}, {}, {}, {}}, Family::terminal},
        {"alacritty --class notes", {"notes", {}, {}, {}, "alacritty"}, Family::terminal},
        {"wezterm app id", {"org.wezfurlong.wezterm", {}, {}, {}, {}}, Family::terminal},
        {"wezterm program", {"notes", {}, {}, {}, "wezterm-gui"}, Family::terminal},
        {"ghostty app id", {"com.mitchellh.ghostty", {}, {}, {}, {}}, Family::terminal},
        {"ghostty program", {"notes", {}, {}, {}, "ghostty"}, Family::terminal},
        {"konsole desktop entry", {{}, {}, {}, "org.kde.konsole", {}}, Family::terminal},
        {"konsole on KDE's workspace", {"org.kde.konsole.desktop", {}, {}, {}, {}}, Family::terminal},
        {"konsole program", {{}, "notes", "Notes", {}, "konsole"}, Family::terminal},
        {"gnome-terminal",
         {"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal", {}, {}},
         Family::terminal},
        {"gnome-terminal --class notes",
         {{}, "notes", "Notes", {}, "gnome-terminal-server"},
         Family::terminal},
        {"gnome-terminal, command name cut", {{}, {}, {}, {}, "gnome-terminal-"}, Family::terminal},
        {"xterm class", {{}, "xterm", "XTerm", {}, {}}, Family::primaryPasteTerminal},
        {"xterm desktop entry", {"debian-xterm", {}, {}, {}, {}}, Family::primaryPasteTerminal},
        {"uxterm desktop entry", {{}, {}, {}, "debian-uxterm.desktop", {}}, Family::primaryPasteTerminal},
        {"xterm -class Notes", {{}, "notes", "Notes", {}, "xterm"}, Family::primaryPasteTerminal},
        {"urxvt class", {{}, "urxvt", "URxvt", {}, {}}, Family::primaryPasteTerminal},
        {"urxvt desktop entry", {{}, {}, {}, "rxvt-unicode", {}}, Family::primaryPasteTerminal},
        {"urxvt -name notes", {{}, "notes", "URxvt", {}, "rxvt-unicode"}, Family::primaryPasteTerminal},
        {"urxvtc through its daemon", {{}, "notes", "Notes", {}, "urxvtd"}, Family::primaryPasteTerminal},
        {"xterm-like beats a terminal-like name",
         {"terminal", "xterm", "XTerm", {}, {}},
         Family::primaryPasteTerminal},
        {"terminator runs in python", {{}, "terminator", "Terminator", {}, "python3"}, Family::terminal},
        {"editor",
         {"org.gnome.TextEditor", {}, {}, "org.gnome.TextEditor", "gnome-text-editor"},
         Family::regular},
        {"firefox", {{}, "Navigator", "firefox", "firefox-esr", "firefox-esr"}, Family::regular},
        {"nothing known", {}, Family::regular},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipboardChords::familyOf(c.clues), c.family) << c.what;
}

TEST(ClipboardChordsTest, NamesTheProgramBehindAProcess) {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The process id is valid only once the child has started, so this wait has to come before the
    // lookup.
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_EQ(ClipboardChords::executableOf(sleeper.processId()), QStringLiteral("sleep"));
    sleeper.kill();
    sleeper.waitForFinished();
    EXPECT_EQ(ClipboardChords::executableOf(sleeper.processId()), QString());
    EXPECT_EQ(ClipboardChords::executableOf(0), QString());

    // Another user's process: its executable link cannot be read, its command name can.
    QTemporaryDir proc;
    // This directory takes the place of /proc through the second argument. It holds 4242/comm and
    // no executable link, so the name can come only from comm.
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("4242")));
    QFile comm(proc.filePath(QStringLiteral("4242/comm")));
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    // The kernel ends comm with a newline too, so the lookup has to strip it: "urxvtd\n" must come
    // back as "urxvtd".
    comm.write("urxvtd\n");
    // QFile buffers what is written; closing it puts the text on disk before executableOf opens
    // the same file.
    comm.close();
    EXPECT_EQ(ClipboardChords::executableOf(4242, proc.path()), QStringLiteral("urxvtd"));
}

} // namespace
} // namespace kelvo
