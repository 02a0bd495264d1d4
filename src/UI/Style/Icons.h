#pragma once

#include "UI/Style/IconRole.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

class QAbstractButton;
class QLabel;
class QPalette;
class QPainter;
class QRectF;
class QWidget;

namespace kelvo {

// Renders the icon set. Every icon is drawn white in its SVG and tinted to the requested colour
// (alpha included) when rendered, so one file serves every colour.
class Icons {
public:
    // Resource path of the SVG for a role.
    static QString resourcePath(IconRole role);
    // The icon tinted `color`, `size` device-independent pixels square, sharp on high-DPI screens.
    static QPixmap pixmap(IconRole role, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(IconRole role, const QColor& color, int size = 16);
    // Paints the icon into `target` in `color`.
    static void paint(QPainter& painter, IconRole role, const QRectF& target, const QColor& color);
    // A label of exactly `size` square showing the icon, sharp at the parent's pixel ratio.
    static QLabel* label(IconRole role, int size, const QColor& color, QWidget* parent);
    // The same in a colour derived from the palette, tinted again after a light/dark switch.
    static QLabel* label(IconRole role, int size, QColor (*color)(const QPalette&), QWidget* parent);

    // Gives the button the icon in its button-text colour (or `color`), tinted again after a
    // light/dark switch.
    static void setButtonIcon(QAbstractButton* button, IconRole role, int size,
                              QColor (*color)(const QPalette&) = nullptr);
    // A label showing the app's logo, `size` square, in the variant for the current palette (light
    // tile on a dark window and the other way round), switched along with the palette.
    static QLabel* logo(int size, QWidget* parent);

    // The window and taskbar icon: the mark on a rounded square, in a light variant (dark mark on a
    // light tile) or a dark variant (light mark on a dark tile).
    static QIcon windowIcon(bool dark);
    // The tray icon: the mark in `color` over a soft dark halo, readable on light and dark panels.
    static QIcon trayIcon(const QColor& color);
};

} // namespace kelvo
