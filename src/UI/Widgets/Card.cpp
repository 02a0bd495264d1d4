#include "UI/Widgets/Card.h"

#include "UI/Style/PageColors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kelvo {

Card::Card(QWidget* parent) : QFrame(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 14);
    m_layout->setSpacing(8);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.setBrush(fill);
    painter.setPen(QPen(PageColors::quaternary(palette()), 0.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace kelvo
