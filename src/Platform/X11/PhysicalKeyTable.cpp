#include "Platform/X11/PhysicalKeyTable.h"

#include <array>
#include <utility>

namespace kelvo {

namespace {

// (evdev code, stored key code); evdev names from linux/input-event-codes.h.
constexpr std::pair<int, int> kKeys[] = {
    {1, 53}, // ESC
    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},   {7, 22},   {8, 26},   {9, 28},
    {10, 25},   {11, 29}, // 1..0
    {12, 27},             // MINUS
    {13, 24},             // EQUAL
    {14, 51},             // BACKSPACE
    {15, 48},             // TAB
    {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17},  {21, 16},  {22, 32},  {23, 34},
    {24, 31},   {25, 35}, // Q..P
    {26, 33},             // LEFTBRACE
    {27, 30},             // RIGHTBRACE
    {28, 36},             // ENTER
    {29, 59},             // LEFTCTRL
    {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},   {35, 4},   {36, 38},  {37, 40},
    {38, 37},                                                                       // A..L
    {39, 41},                                                                       // SEMICOLON
    {40, 39},                                                                       // APOSTROPHE
    {41, 50},                                                                       // GRAVE
    {42, 56},                                                                       // LEFTSHIFT
    {43, 42},                                                                       // BACKSLASH
    {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},  {49, 45},  {50, 46}, // Z..M
    {51, 43},                                                                       // COMMA
    {52, 47},                                                                       // DOT
    {53, 44},                                                                       // SLASH
    {54, 60},                                                                       // RIGHTSHIFT
    {55, 67},                                                                       // KPASTERISK
    {56, 58},                                                                       // LEFTALT
    {57, 49},                                                                       // SPACE
    {58, 57},                                                                       // CAPSLOCK
    {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},  {64, 97},  {65, 98},  {66, 100},
    {67, 101},  {68, 109},            // F1..F10
    {69, 71},                         // NUMLOCK (keypad Clear position)
    {71, 89},   {72, 91},   {73, 92}, // KP7 KP8 KP9
    {74, 78},                         // KPMINUS
    {75, 86},   {76, 87},   {77, 88}, // KP4 KP5 KP6
    {78, 69},                         // KPPLUS
    {79, 83},   {80, 84},   {81, 85}, // KP1 KP2 KP3
    {82, 82},                         // KP0
    {83, 65},                         // KPDOT
    {86, 10},                         // 102ND (ISO section key)
    {87, 103},                        // F11
    {88, 111},                        // F12
    {89, 94},                         // RO (JIS underscore)
    {92, 104},                        // HENKAN (JIS kana)
    {94, 102},                        // MUHENKAN (JIS eisu)
    {95, 95},                         // KPJPCOMMA
    {96, 76},                         // KPENTER
    {97, 62},                         // RIGHTCTRL
    {98, 75},                         // KPSLASH
    {100, 61},                        // RIGHTALT
    {102, 115},                       // HOME
    {103, 126},                       // UP
    {104, 116},                       // PAGEUP
    {105, 123},                       // LEFT
    {106, 124},                       // RIGHT
    {107, 119},                       // END
    {108, 125},                       // DOWN
    {109, 121},                       // PAGEDOWN
    {110, 114},                       // INSERT (Help position)
    {111, 117},                       // DELETE
    {113, 74},                        // MUTE
    {114, 73},                        // VOLUMEDOWN
    {115, 72},                        // VOLUMEUP
    {117, 81},                        // KPEQUAL
    {124, 93},                        // YEN
    {125, 55},                        // LEFTMETA
    {126, 54},                        // RIGHTMETA
    {127, 110},                       // COMPOSE (menu key)
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90}, // F13..F20
};

constexpr int kEvdevOffset = 8;

struct Tables {
    std::array<int, 256> toStored{};
    std::array<int, 128> toX{};
    constexpr Tables() {
        toStored.fill(-1);
        toX.fill(-1);
        for (const auto& [evdev, stored] : kKeys) {
            toStored[static_cast<std::size_t>(evdev + kEvdevOffset)] = stored;
            toX[static_cast<std::size_t>(stored)] = evdev + kEvdevOffset;
        }
    }
};

constexpr Tables kTables;

} // namespace

std::optional<qint64> PhysicalKeyTable::storedKeyCode(quint8 xKeyCode) {
    const int stored = kTables.toStored[xKeyCode];
    if (stored < 0)
        return std::nullopt;
    return stored;
}

std::optional<quint8> PhysicalKeyTable::xKeyCode(qint64 storedKeyCode) {
    if (storedKeyCode < 0 || storedKeyCode >= static_cast<qint64>(kTables.toX.size()))
        return std::nullopt;
    const int x = kTables.toX[static_cast<std::size_t>(storedKeyCode)];
    if (x < 0)
        return std::nullopt;
    return static_cast<quint8>(x);
}

} // namespace kelvo
