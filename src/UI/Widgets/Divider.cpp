#include "UI/Widgets/Divider.h"

#include "UI/Style/PageColors.h"

namespace kelvo {

Divider::Divider(QWidget* parent) : QFrame(parent) {
    setFixedHeight(1);
    setStyleSheet(QStringLiteral("background: %1; border: none;")
                      .arg(PageColors::quaternary(parent->palette()).name(QColor::HexArgb)));
}

} // namespace kelvo
