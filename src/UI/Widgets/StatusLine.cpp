/*
 * Shows an optional icon and a word-wrapped text in one shared font and colour. The setters store
 * what to show and applyIcon() turns it into the icon label's content, with an icon role going
 * before a glyph and neither hiding the label. A colour given as a function is kept, so the
 * palette follower can work it out again; a plain colour drops that function and stays fixed.
 */
#include "UI/Widgets/StatusLine.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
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
    // Status texts may quote what a server or the system said: never read them as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1);
    m_icon->hide();
    setStyle(&PageColors::secondary, TextStyle::caption);
    PaletteFollower::follow(this, [this] {
        if (m_derived)
            setStyle(m_derived, m_style, m_weight);
    });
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

void StatusLine::setStyle(QColor (*color)(const QPalette&), TextStyle style, QFont::Weight weight) {
    // This overload call clears m_derived, so the function has to be stored after it; the other
    // order would lose it and end the palette updates.
    setStyle(color(palette()), style, weight);
    m_derived = color;
}

void StatusLine::setStyle(const QColor& color, TextStyle style, QFont::Weight weight) {
    m_color = color;
    m_derived = nullptr;
    m_style = style;
    m_weight = weight;
    const QFont font = Typography::font(style, weight);
    m_text->setFont(font);
    m_icon->setFont(font);
    PageColors::setTextColor(m_text, color);
    PageColors::setTextColor(m_icon, color);
    // An icon pixmap has its colour and size painted in, so a style change has to render it again.
    applyIcon();
}

void StatusLine::applyIcon() {
    if (m_iconRole) {
        // Sized from the text font, so a line height of 16 gives a 14 pixel icon.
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
