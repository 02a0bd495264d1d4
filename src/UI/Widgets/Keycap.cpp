/*
 * Draws a label, optionally led by an icon, in an outlined cap sized to its content. The
 * constructor and setLabel store the content, sizeHint measures it and paintEvent places it using
 * the same margins and icon slot.
 */
#include "UI/Widgets/Keycap.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QPainter>

namespace kelvo {

namespace {
constexpr int horizontalMargin = 10;
constexpr int verticalMargin = 5;
constexpr int spacing = 4;
} // namespace

Keycap::Keycap(const QString& label, std::optional<IconRole> icon, QWidget* parent)
    : QWidget(parent), m_label(label), m_icon(icon) {
    setFont(Typography::font(TextStyle::callout, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaving out the icon removes the one shown before, because the default is an empty optional.
void Keycap::setLabel(const QString& label, std::optional<IconRole> icon) {
    m_label = label;
    m_icon = icon;
    updateGeometry();
    update();
}

QSize Keycap::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_label);
    // With a line height of 18 and a label 30 wide, the icon adds 18 + 4, so the cap becomes 52 +
    // 20 = 72 wide.
    if (m_icon)
        width += metrics.height() + spacing;
    return {width + 2 * horizontalMargin, metrics.height() + 2 * verticalMargin};
}

void Keycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(PageColors::quaternary(palette()));
    painter.setPen(QPen(PageColors::tertiary(palette()), 1));
    painter.drawRoundedRect(box, 7, 7);
    const QFontMetrics metrics(font());
    int x = horizontalMargin;
    const QColor text = palette().color(QPalette::WindowText);
    if (m_icon) {
        // The icon is two pixels smaller than its slot, yet x advances by the full line height, so
        // the label starts where sizeHint made room for it.
        const int size = metrics.height() - 2;
        Icons::paint(painter, *m_icon, QRectF(x, (height() - size) / 2.0, size, size), text);
        x += metrics.height() + spacing;
    }
    painter.setPen(text);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

} // namespace kelvo
