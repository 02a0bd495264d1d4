#include "Platform/X11/ClipboardChords.h"
#include "Platform/X11/PhysicalKeyTable.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(PhysicalKeyTableTest, KnownKeysMapBothWays) {
    // (X key code on an evdev keymap, stored key code)
    const std::pair<quint8, qint64> keys[] = {
        {38, 0},    // A
        {55, 9},    // V
        {54, 8},    // C
        {58, 46},   // M
        {65, 49},   // Space
        {9, 53},    // Escape
        {36, 36},   // Return
        {22, 51},   // BackSpace
        {23, 48},   // Tab
        {67, 122},  // F1
        {96, 111},  // F12
        {113, 123}, // Left
        {111, 126}, // Up
        {119, 117}, // Delete
        {104, 76},  // keypad Enter
        {133, 55},  // left Super
        {64, 58},   // left Alt
    };
    for (const auto& [x, stored] : keys) {
        EXPECT_EQ(PhysicalKeyTable::storedKeyCode(x), stored) << "X key code " << int(x);
        EXPECT_EQ(PhysicalKeyTable::xKeyCode(stored), x) << "stored key code " << stored;
    }
}

TEST(PhysicalKeyTableTest, EveryMappedKeyRoundTrips) {
    int mapped = 0;
    for (int x = 0; x < 256; ++x) {
        if (const auto stored = PhysicalKeyTable::storedKeyCode(static_cast<quint8>(x))) {
            ++mapped;
            EXPECT_EQ(PhysicalKeyTable::xKeyCode(*stored), x) << "X key code " << x;
        }
    }
    EXPECT_GT(mapped, 100);
}

TEST(PhysicalKeyTableTest, KeysWithoutAnX11CounterpartAreRejected) {
    EXPECT_EQ(PhysicalKeyTable::xKeyCode(63), std::nullopt) << "fn/Globe never reaches X11";
    EXPECT_EQ(PhysicalKeyTable::xKeyCode(-1), std::nullopt);
    EXPECT_EQ(PhysicalKeyTable::xKeyCode(500), std::nullopt);
    EXPECT_EQ(PhysicalKeyTable::storedKeyCode(0), std::nullopt);
}

TEST(ClipboardChordsTest, ChoosesChordsByApplication) {
    using Family = ClipboardChords::Family;
    struct Case {
        const char* id;
        const char* instance;
        const char* className;
        Family family;
    };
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

    EXPECT_EQ(ClipboardChords::pasteChord(Family::regular), (KeyChord{XK_v, true, false}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::terminal), (KeyChord{XK_v, true, true}));
    EXPECT_EQ(ClipboardChords::pasteChord(Family::primaryPasteTerminal), (KeyChord{XK_Insert, false, true}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::regular), (KeyChord{XK_c, true, false}));
    EXPECT_EQ(ClipboardChords::copyChord(Family::terminal), (KeyChord{XK_c, true, true}));
}

} // namespace
} // namespace kelvo
