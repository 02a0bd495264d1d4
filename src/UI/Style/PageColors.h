#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace kelvo {

// The named colours of the pages, derived from the palette where the desktop theme has a say.
class PageColors {
public:
    // A colour computed from a palette (accent, secondary, …), recomputed when the palette changes.
    using Derived = QColor (*)(const QPalette&);

    static QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
    // Secondary and tertiary text: the window text at reduced opacity, readable in light and dark.
    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
    // Hairlines and outlines.
    static QColor quaternary(const QPalette& palette);
    static QColor green() { return QColor(0x2f, 0xa0, 0x52); }
    static QColor orange() { return QColor(0xe0, 0x7a, 0x1f); }
    static QColor purple() { return QColor(0x9a, 0x5c, 0xe0); }

    static void setTextColor(QWidget* widget, const QColor& color);
    // Sets the text colour derived from the palette the widget inherits, and sets it again after
    // a light/dark switch.
    static void followTextColor(QWidget* widget, Derived color);
    // The palette a widget inherits, before anything set on the widget itself.
    static QPalette inheritedPalette(const QWidget* widget);
};

} // namespace kelvo
