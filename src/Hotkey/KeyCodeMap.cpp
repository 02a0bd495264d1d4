#include "Hotkey/KeyCodeMap.h"

#include "Models/TriggerModifiers.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace kelvo {

namespace {

// {evdev code, stored key code}
constexpr std::pair<int, qint64> kTable[] = {
    {1, 53},    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},    {7, 22},    {8, 26},
    {9, 28},    {10, 25},   {11, 29},   {12, 27},   {13, 24},   {14, 51},   {15, 48},   {16, 12},
    {17, 13},   {18, 14},   {19, 15},   {20, 17},   {21, 16},   {22, 32},   {23, 34},   {24, 31},
    {25, 35},   {26, 33},   {27, 30},   {28, 36},   {29, 59},   {30, 0},    {31, 1},    {32, 2},
    {33, 3},    {34, 5},    {35, 4},    {36, 38},   {37, 40},   {38, 37},   {39, 41},   {40, 39},
    {41, 50},   {42, 56},   {43, 42},   {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},
    {49, 45},   {50, 46},   {51, 43},   {52, 47},   {53, 44},   {54, 60},   {55, 67},   {56, 58},
    {57, 49},   {58, 57},   {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},   {64, 97},
    {65, 98},   {66, 100},  {67, 101},  {68, 109},  {71, 89},   {72, 91},   {73, 92},   {74, 78},
    {75, 86},   {76, 87},   {77, 88},   {78, 69},   {79, 83},   {80, 84},   {81, 85},   {82, 82},
    {83, 65},   {86, 10},   {87, 103},  {88, 111},  {96, 76},   {97, 62},   {98, 75},   {100, 61},
    {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124}, {107, 119}, {108, 125}, {109, 121},
    {110, 114}, {111, 117}, {113, 74},  {114, 73},  {115, 72},  {117, 81},  {125, 55},  {126, 54},
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64},  {188, 79},  {189, 80},  {190, 90},
    {127, 110},
};

// Num Lock and Scroll Lock: lock keys, never part of a shortcut.
constexpr int kLockKeys[] = {69, 70};
// The highest evdev code an X server passes on (X key codes stop at 255).
constexpr int kLastEvdevCode = 255 - 8;

bool isLockKey(int evdevCode) {
    return std::find(std::begin(kLockKeys), std::end(kLockKeys), evdevCode) != std::end(kLockKeys);
}

} // namespace

std::optional<qint64> KeyCodeMap::fromEvdev(int evdevCode) {
    for (const auto& [evdev, code] : kTable) {
        if (evdev == evdevCode)
            return code;
    }
    if (evdevCode < 1 || evdevCode > kLastEvdevCode || isLockKey(evdevCode))
        return std::nullopt;
    return firstExtraKeyCode + evdevCode;
}

std::optional<int> KeyCodeMap::toEvdev(qint64 keyCode) {
    for (const auto& [evdev, code] : kTable) {
        if (code == keyCode)
            return evdev;
    }
    if (keyCode <= firstExtraKeyCode || keyCode > firstExtraKeyCode + kLastEvdevCode)
        return std::nullopt;
    const int evdev = int(keyCode - firstExtraKeyCode);
    // A key that has a code of its own is never stored under an extra code.
    for (const auto& entry : kTable) {
        if (entry.first == evdev)
            return std::nullopt;
    }
    if (isLockKey(evdev))
        return std::nullopt;
    return evdev;
}

bool KeyCodeMap::isModifierKey(qint64 keyCode) {
    switch (keyCode) {
    case 54: // right Super
    case 55: // left Super
    case 56: // left Shift
    case 57: // Caps Lock
    case 58: // left Alt
    case 59: // left Ctrl
    case 60: // right Shift
    case 61: // right Alt
    case 62: // right Ctrl
    case 63: // fn
        return true;
    default:
        return false;
    }
}

quint64 KeyCodeMap::flagsFromQt(Qt::KeyboardModifiers modifiers) {
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= TriggerModifiers::controlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= TriggerModifiers::optionFlag;
    if (modifiers & Qt::ShiftModifier)
        flags |= TriggerModifiers::shiftFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= TriggerModifiers::commandFlag;
    return flags;
}

} // namespace kelvo
