/*
 * Paints an accent-coloured button itself while QPushButton still handles clicks, focus and text.
 * The small flag selects font, padding and corner radius: setSmall changes flag and font together,
 * and sizeHint and paintEvent read them when called.
 */
#include "UI/Widgets/ProminentButton.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QPainter>

namespace kelvo {

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Makes Qt repaint when the mouse enters or leaves, which the underMouse() check in paintEvent
    // needs.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(Typography::font(TextStyle::body, QFont::DemiBold));
}

void ProminentButton::setSmall(bool small) {
    m_small = small;
    setFont(Typography::font(small ? TextStyle::callout : TextStyle::body, QFont::DemiBold));
    updateGeometry();
    update();
}

QSize ProminentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text measuring 60 by 18 gives 92 by 32 at normal padding and 80 by 26 at small padding.
    const int padX = m_small ? 10 : 16;
    const int padY = m_small ? 4 : 7;
    return {metrics.horizontalAdvance(text()) + 2 * padX, metrics.height() + 2 * padY};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = PageColors::accent(palette());
    // Pressed is tested first, because the mouse is usually still over a button that is held down.
    if (isDown())
        fill = fill.darker(118);
    else if (underMouse() && isEnabled())
        fill = fill.lighter(108);
    QColor text = palette().color(QPalette::HighlightedText);
    if (!isEnabled()) {
        fill.setAlphaF(0.35);
        text.setAlphaF(0.7);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_small ? 5 : 7;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::HighlightedText);
        ring.setAlphaF(0.55);
        painter.setPen(QPen(ring, 1.2));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same 1.5 as the box, so the focus ring runs parallel to the
        // button's corners.
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, this->text());
}

} // namespace kelvo
