/*
 * Builds a panel as a vertical stack: title rows and captions are appended to one layout in the
 * order they are requested, and callers can add their own rows to the same layout. The background
 * is painted from the current palette at each paint, so no colour is stored.
 */
#include "UI/Widgets/Card.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvo {

Card::Card(QWidget* parent) : QFrame(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 14);
    m_layout->setSpacing(8);
}

StatusLine* Card::addTitleRow(const QString& title) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(TextStyle::headline));
    auto* badge = new StatusLine(this);
    row->addWidget(label);
    // The stretch takes up the spare width and so holds the badge at the right edge.
    row->addStretch(1);
    row->addWidget(badge);
    m_layout->addLayout(row);
    return badge;
}

QLabel* Card::addCaption(const QString& text) {
    // Captions quote addresses the user typed.
    auto* caption = new QLabel(text, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(Typography::font(TextStyle::caption));
    caption->setWordWrap(true);
    m_layout->addWidget(caption);
    return caption;
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.setBrush(fill);
    painter.setPen(QPen(PageColors::quaternary(palette()), 0.5));
    // The half-pixel inset keeps the whole outline inside the widget, where it would otherwise be
    // clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace kelvo
