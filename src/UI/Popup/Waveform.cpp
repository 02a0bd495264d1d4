/*
 * Computes and draws a row of bars whose heights follow a level and the time. The static functions
 * do the arithmetic and drawing, so another view can paint a row with its own level and clock. The
 * widget adds a stored level change and passes it through the same functions. It runs no timer and
 * setLevel asks for no repaint, so its owner must call update.
 */
#include "UI/Popup/Waveform.h"

#include "UI/Popup/AnimationClock.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kelvo {

// With 13 bars the middle one has e = 1 and the end ones 0.28. The wobble w runs from 0.4 to 1
// about every 0.7 s, so heights stay between about 2.1 and 19, within the row's 20.
double Waveform::barHeight(int index, int barCount, float level, double t) {
    const double c = (barCount - 1) * 0.5;
    // A single bar is its own middle.
    const double distance = c > 0 ? std::abs(index - c) / c : 0.0;
    const double e = 1.0 - 0.72 * std::pow(distance, 1.7);
    const double l = std::clamp(static_cast<double>(level), 0.05, 1.0);
    const double w = 0.4 + 0.3 * (std::sin(0.7 * index + 9.0 * t) + 1.0);
    return 2.0 + 17.0 * l * e * w;
}

double Waveform::rowWidth(int barCount) {
    return barCount <= 0 ? 0.0 : barCount * barWidth + (barCount - 1) * barSpacing;
}

float Waveform::animatedLevel(float from, float to, double elapsed) {
    if (elapsed >= levelAnimationSeconds || elapsed < 0)
        return to;
    return from + (to - from) * static_cast<float>(elapsed / levelAnimationSeconds);
}

Waveform::Waveform(int barCount, QWidget* parent)
    : QWidget(parent), m_barCount(barCount), m_clock(AnimationClock::now) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void Waveform::setClock(std::function<double()> clock) {
    m_clock = std::move(clock);
}

void Waveform::setLevel(float level) {
    // Read before m_to changes, so a new move starts from the level on show. An equal level leaves
    // a running move alone.
    const float shown = displayedLevel();
    if (level == m_to)
        return;
    m_from = shown;
    m_to = level;
    m_changedAt = m_clock();
}

float Waveform::displayedLevel() const {
    return animatedLevel(m_from, m_to, m_clock() - m_changedAt);
}

void Waveform::paintRow(QPainter& painter, QPointF origin, int barCount, float level, double t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.92));
    for (int i = 0; i < barCount; ++i) {
        const double h = barHeight(i, barCount, level, t);
        const double x = origin.x() + i * (barWidth + barSpacing);
        const double y = origin.y() + (rowHeight - h) / 2.0;
        painter.drawRoundedRect(QRectF(x, y, barWidth, h), barWidth / 2, barWidth / 2);
    }
    painter.restore();
}

QSize Waveform::sizeHint() const {
    return QSize(qCeil(rowWidth(m_barCount)), int(rowHeight));
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRow(p, QPointF(0, 0), m_barCount, displayedLevel(), m_clock());
}

} // namespace kelvo
