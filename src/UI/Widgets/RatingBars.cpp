/*
 * Draws a label and a row of bars at constant offsets, so ratings stacked in a column line up
 * whatever their labels say. The constructor fixes the value, and paintEvent compares each bar's
 * index with it.
 */
#include "UI/Widgets/RatingBars.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QPainter>

#include <algorithm>

namespace kelvo {

namespace {
constexpr int labelWidth = 56;
constexpr int spacing = 6;
constexpr int barWidth = 16;
constexpr int barHeight = 5;
constexpr int barSpacing = 2;
constexpr int barCount = 5;
} // namespace

// Out-of-range values are clamped: 7 becomes 5 and -1 becomes 0.
RatingBars::RatingBars(const QString& label, int value, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(std::clamp(value, 0, barCount)), m_tint(tint) {
    setFont(Typography::font(TextStyle::caption2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RatingBars::sizeHint() const {
    // The width comes to 56 + 6 + 5 * 16 + 4 * 2 = 150.
    return {labelWidth + spacing + barCount * barWidth + (barCount - 1) * barSpacing,
            std::max(barHeight, fontMetrics().height())};
}

void RatingBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(PageColors::secondary(palette()));
    painter.drawText(QRect(0, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    QColor faint = PageColors::secondary(palette());
    // Scales the alpha that secondary already has: 0.62 * 0.22 is about 0.14.
    faint.setAlphaF(faint.alphaF() * 0.22);
    painter.setPen(Qt::NoPen);
    const double top = (height() - barHeight) / 2.0;
    for (int i = 0; i < barCount; ++i) {
        // A value of 3 tints bars 0 to 2, and 0 tints none.
        painter.setBrush(i < m_value ? m_tint : faint);
        painter.drawRoundedRect(
            QRectF(labelWidth + spacing + i * (barWidth + barSpacing), top, barWidth, barHeight), 1.5, 1.5);
    }
}

} // namespace kelvo
