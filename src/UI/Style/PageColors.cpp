/*
 * Derives faded text and line colours from a palette's window text and writes colours into a
 * widget's own palette. A followed colour is computed again from the inherited palette each time
 * PaletteFollower runs its callback.
 */
#include "UI/Style/PageColors.h"

#include "UI/Style/PaletteFollower.h"

#include <QApplication>
#include <QWidget>

namespace kelvo {

namespace {
// Replaces the alpha instead of scaling it, so even a translucent input ends at exactly this
// opacity.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}
} // namespace

QColor PageColors::secondary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.62);
}

QColor PageColors::tertiary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.42);
}

QColor PageColors::quaternary(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.2);
}

void PageColors::setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void PageColors::followTextColor(QWidget* widget, Derived color) {
    PaletteFollower::follow(widget,
                            [widget, color] { setTextColor(widget, color(inheritedPalette(widget))); });
}

// Once setTextColor has run, the widget's own WindowText holds the old derived colour, so a theme
// switch would not show there.
QPalette PageColors::inheritedPalette(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent ? parent->palette() : QApplication::palette(widget);
}

} // namespace kelvo
