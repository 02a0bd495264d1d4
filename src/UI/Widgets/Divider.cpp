/*
 * Fixes one dimension to a pixel and fills the frame through a style sheet that is rebuilt after
 * palette changes.
 */
#include "UI/Widgets/Divider.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"

namespace kelvo {

Divider::Divider(QWidget* parent, Qt::Orientation orientation) : QFrame(parent) {
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    PaletteFollower::follow(this, [this] {
        // HexArgb keeps the alpha, which the default name() format drops.
        setStyleSheet(
            QStringLiteral("background: %1; border: none;")
                .arg(PageColors::quaternary(PageColors::inheritedPalette(this)).name(QColor::HexArgb)));
    });
}

} // namespace kelvo
