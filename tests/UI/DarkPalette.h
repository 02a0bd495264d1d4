/*
 * Builds a palette of fixed dark colours, independent of the desktop's theme for the roles it
 * sets; the remaining roles keep Qt's defaults.
 */
#pragma once

#include <QColor>
#include <QPalette>

namespace kelvo::test {

// A dark desktop palette for screenshots of the pages in the dark appearance.
inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    // The calls above name no colour group and so set the role for all groups. The disabled
    // colours must come after them, or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x76, 0x76, 0x7a));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x30, 0x30, 0x32));
    return palette;
}

} // namespace kelvo::test
