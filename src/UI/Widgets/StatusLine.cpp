#include "UI/Widgets/StatusLine.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace kelvo {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1);
    m_icon->hide();
    setStyle(PageColors::secondary(palette()), TextStyle::caption);
}

void StatusLine::setIcon(IconRole icon) {
    m_iconRole = icon;
    m_glyph.clear();
    applyIcon();
}

void StatusLine::setGlyph(const QString& glyph) {
    m_iconRole.reset();
    m_glyph = glyph;
    applyIcon();
}

void StatusLine::clearIcon() {
    m_iconRole.reset();
    m_glyph.clear();
    applyIcon();
}

void StatusLine::setText(const QString& text) {
    m_text->setText(text);
}

QString StatusLine::text() const {
    return m_text->text();
}

void StatusLine::setStyle(const QColor& color, TextStyle style, QFont::Weight weight) {
    m_color = color;
    m_style = style;
    const QFont font = Typography::font(style, weight);
    m_text->setFont(font);
    m_icon->setFont(font);
    PageColors::setTextColor(m_text, color);
    PageColors::setTextColor(m_icon, color);
    applyIcon();
}

void StatusLine::applyIcon() {
    if (m_iconRole) {
        const int size = QFontMetrics(m_text->font()).height() - 2;
        m_icon->setPixmap(Icons::pixmap(*m_iconRole, size, m_color, devicePixelRatioF()));
        m_icon->show();
    } else if (!m_glyph.isEmpty()) {
        m_icon->setPixmap(QPixmap());
        m_icon->setText(m_glyph);
        m_icon->show();
    } else {
        m_icon->hide();
    }
}

} // namespace kelvo
