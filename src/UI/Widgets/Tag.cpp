/*
 * Draws a pill whose size follows its font and content. The constructor sets the font and a fixed
 * size policy, sizeHint() measures margins, icon and text, and paintEvent() lays them out with the
 * same constants. The two must change together, or the text is cut off or sits off centre.
 */
#include "UI/Widgets/Tag.h"

#include "UI/Style/Icons.h"
#include "UI/Style/Typography.h"

#include <QPainter>

namespace kelvo {

namespace {
constexpr int horizontalMargin = 9;
constexpr int verticalMargin = 4;
constexpr int spacing = 4;
} // namespace

Tag::Tag(const QString& text, std::optional<IconRole> icon, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_icon(icon), m_tint(tint) {
    setFont(Typography::font(TextStyle::subheadline, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Tag::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_text);
    if (m_icon)
        width += metrics.height() + spacing;
    // With a 16 pixel font height, a 40 pixel text and an icon this gives 40 + 16 + 4 + 18 = 78 by
    // 24.
    return {width + 2 * horizontalMargin, metrics.height() + 2 * verticalMargin};
}

void Tag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = m_tint;
    wash.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    // Half the height as radius makes both ends full half circles.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QFontMetrics metrics(font());
    int x = horizontalMargin;
    if (m_icon) {
        const int size = metrics.height();
        Icons::paint(painter, *m_icon, QRectF(x, (height() - size) / 2.0, size, size), m_tint);
        x += metrics.height() + spacing;
    }
    painter.setPen(m_tint);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace kelvo
