/*
 * Paints a flat, clickable row by hand on top of QAbstractButton, which handles the clicks and
 * keeps the title as its own text. Icon and tint are fixed at construction, while title and detail
 * are read again at each paint. sizeHint and paintEvent build the same two fonts, so a font
 * changed in one must be changed in the other or the lines no longer fit the height.
 */
#include "UI/Widgets/ActionRow.h"

#include "UI/Style/Icons.h"
#include "UI/Style/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace kelvo {

namespace {
constexpr int padding = 9;
constexpr int glyphSize = 16;
constexpr int gap = 9;
} // namespace

ActionRow::ActionRow(IconRole icon, QColor tint, QString text, QString detail, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_tint(tint), m_detail(std::move(detail)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A repaint is enough here because the size hint depends on the fonts and not on the text.
void ActionRow::setDetail(const QString& detail) {
    if (detail == m_detail)
        return;
    m_detail = detail;
    update();
}

QSize ActionRow::sizeHint() const {
    const QFontMetrics title(Typography::font(TextStyle::callout, QFont::Medium));
    const QFontMetrics detail(Typography::font(TextStyle::caption2, QFont::Normal));
    return QSize(240, 2 * padding + title.height() + detail.height() + 1);
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = m_tint;
    bg.setAlphaF(underMouse() ? 0.18 : 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(rect(), 8, 8);
    const QRect r = rect().adjusted(padding, padding, -padding, -padding);
    Icons::paint(p, m_icon, QRectF(r.left(), r.center().y() - glyphSize / 2.0, glyphSize, glyphSize), m_tint);
    const QFont titleFont = Typography::font(TextStyle::callout, QFont::Medium);
    const QFont detailFont = Typography::font(TextStyle::caption2, QFont::Normal);
    const QFontMetrics tm(titleFont), dm(detailFont);
    const int x = r.left() + glyphSize + gap;
    const int chevron = 10;
    // What is left between icon and chevron: in a row 240 wide, r runs from 9 to 230 and x is 34,
    // so the text gets 230 - 10 - 9 - 34 = 177 pixels and longer text is elided.
    const int textWidth = r.right() - chevron - gap - x;
    const int top = r.center().y() - (tm.height() + dm.height()) / 2;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(titleFont);
    p.drawText(QRect(x, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, textWidth));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    p.setPen(secondary);
    p.setFont(detailFont);
    p.drawText(QRect(x, top + tm.height(), textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dm.elidedText(m_detail, Qt::ElideRight, textWidth));
    Icons::paint(p, IconRole::chevronRight,
                 QRectF(r.right() - chevron, r.center().y() - chevron / 2.0, chevron, chevron), secondary);
}

} // namespace kelvo
