/*
 * Draws a fixed-size row of dots in which one index stands out. setCurrent() stores the index and
 * schedules a repaint, and paintEvent() derives each position from the same constants as
 * sizeHint().
 */
#include "UI/Onboarding/StepDots.h"

#include "UI/Style/PageColors.h"

#include <QPainter>

namespace kelvo {

namespace {
constexpr int dotSize = 6;
constexpr int dotSpacing = 6;
} // namespace

StepDots::StepDots(int count, QWidget* parent) : QWidget(parent), m_count(count) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepDots::setCurrent(int current) {
    if (current == m_current)
        return;
    m_current = current;
    update();
}

// Four dots need 4 * 6 + 3 * 6 = 42 pixels. The max() keeps a count of zero from giving a negative
// width.
QSize StepDots::sizeHint() const {
    return {m_count * dotSize + std::max(0, m_count - 1) * dotSpacing, dotSize};
}

void StepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor other = PageColors::secondary(palette());
    other.setAlphaF(other.alphaF() * 0.3);
    const qreal top = (height() - dotSize) / 2.0;
    for (int i = 0; i < m_count; ++i) {
        painter.setBrush(i == m_current ? PageColors::accent(palette()) : other);
        painter.drawEllipse(QRectF(i * (dotSize + dotSpacing), top, dotSize, dotSize));
    }
}

} // namespace kelvo
