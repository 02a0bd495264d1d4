/*
 * Draws text chips in one row from left to right, without wrapping. setItems stores the texts and
 * requests a new layout; sizeHint and paintEvent then work out the chip widths separately, so a
 * change to the width formula has to be made in both.
 */
#include "UI/Widgets/FlowChips.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QPainter>

namespace kelvo {

namespace {
constexpr int spacing = 6;
constexpr int padX = 9;
constexpr int padY = 3;
} // namespace

FlowChips::FlowChips(QWidget* parent) : QWidget(parent) {
    setFont(Typography::font(TextStyle::caption, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FlowChips::setItems(const QStringList& items) {
    m_items = items;
    // The Fixed policy makes the hint the widget's size, so the layout must ask for it again. The
    // update below repaints even when the size stays the same.
    updateGeometry();
    update();
}

QSize FlowChips::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    for (const QString& item : m_items)
        width += metrics.horizontalAdvance(item) + 2 * padX;
    // Gaps lie only between chips: texts 30 and 40 wide give 48 + 58 + 6 = 112. Without the check
    // an empty list would come to -6.
    if (!m_items.isEmpty())
        width += spacing * (static_cast<int>(m_items.size()) - 1);
    return {width, metrics.height() + 2 * padY};
}

void FlowChips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QColor accent = PageColors::accent(palette());
    QColor fill = accent;
    fill.setAlphaF(0.16);
    const int chipHeight = metrics.height() + 2 * padY;
    const int top = (height() - chipHeight) / 2;
    int x = 0;
    for (const QString& item : m_items) {
        const int chipWidth = metrics.horizontalAdvance(item) + 2 * padX;
        const QRectF chip(x, top, chipWidth, chipHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(chip, chipHeight / 2.0, chipHeight / 2.0);
        painter.setPen(accent);
        painter.drawText(chip, Qt::AlignCenter, item);
        x += chipWidth + spacing;
    }
}

} // namespace kelvo
