/*
 * Paints a small glass-like screen and, unless the style is off, a dark sample pill near its top
 * or bottom edge. The setters only store a value and schedule a repaint; paintEvent() works out
 * the whole picture anew from the style, the position and the widget's size. The pill's width is
 * summed up first and its parts are then drawn from left to right, so both steps must use the same
 * sizes and gaps.
 */
#include "UI/Popup/HUDPreview.h"

#include "UI/Style/Icons.h"

#include <QPainter>

namespace kelvo {

HUDPreview::HUDPreview(HUDStyle style, HUDPosition position, QWidget* parent)
    : QWidget(parent), m_style(style), m_position(position) {
    setFixedHeight(previewHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets clicks reach the widget underneath, such as the card that contains this preview.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HUDPreview::setStyle(HUDStyle style) {
    m_style = style;
    update();
}

void HUDPreview::setPosition(HUDPosition position) {
    m_position = position;
    update();
}

QSize HUDPreview::sizeHint() const {
    return QSize(112, previewHeight);
}

void HUDPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, QColor(255, 255, 255, 120));
    glass.setColorAt(1, QColor(255, 255, 255, 40));
    p.setPen(QPen(QColor(127, 127, 127, 70), 1));
    p.setBrush(glass);
    p.drawRoundedRect(screen, 8, 8);
    if (m_style == HUDStyle::off)
        return;

    // Content of the sample pill, then the capsule around it (6 px sideways, 4 px up and down).
    const double barW = 1.5, barGap = 1.5, dot = 4.0;
    double contentW = 0, contentH = 10;
    switch (m_style) {
    case HUDStyle::mini:
        contentW = 10;
        break;
    case HUDStyle::compact:
        // Dot, gap, four bars and the three gaps between them: 4 + 3 + 6 + 4.5 = 17.5, which makes
        // a pill 29.5 px wide. Full adds a 3 px gap and a 30 px text line, giving 62.5.
        contentW = dot + 3 + 4 * barW + 3 * barGap;
        break;
    case HUDStyle::full:
        contentW = dot + 3 + 4 * barW + 3 * barGap + 3 + 30;
        break;
    case HUDStyle::off:
        break;
    }
    const double pillW = contentW + 12, pillH = contentH + 8;
    const double x = screen.center().x() - pillW / 2;
    // At the fixed height of 64 the screen spans 0.5 to 63.5, so the 18 px pill starts at y 5.5 at
    // the top or 40.5 at the bottom.
    const double y = m_position == HUDPosition::top ? screen.top() + 5 : screen.bottom() - 5 - pillH;
    const QRectF pill(x, y, pillW, pillH);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7));
    p.drawRoundedRect(pill, pillH / 2, pillH / 2);

    // cx is the left edge of the next part and moves right as parts are drawn, starting after the
    // 6 px side padding.
    double cx = pill.left() + 6;
    const double cy = pill.center().y();
    if (m_style == HUDStyle::mini) {
        p.setBrush(QColor(30, 30, 34));
        p.drawEllipse(QPointF(cx + 5, cy), 5, 5);
        Icons::paint(p, IconRole::mark, QRectF(cx + 1.5, cy - 3.5, 7, 7), Qt::white);
        // Mini shows the mark alone, without the dot and bars below.
        return;
    }
    p.setBrush(QColor(255, 69, 58));
    p.drawEllipse(QRectF(cx, cy - dot / 2, dot, dot));
    cx += dot + 3;
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.85));
    const double heights[] = {4, 8, 6, 3};
    for (double h : heights) {
        p.drawRoundedRect(QRectF(cx, cy - h / 2, barW, h), barW / 2, barW / 2);
        cx += barW + barGap;
    }
    if (m_style == HUDStyle::full) {
        // The loop has already added a 1.5 px gap after the last bar, so only the rest of the 3 px
        // gap is added. The text line then ends exactly 6 px before the pill's right edge.
        cx += 3 - barGap;
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.45));
        p.drawRoundedRect(QRectF(cx, cy - 2, 30, 4), 2, 2);
    }
}

} // namespace kelvo
