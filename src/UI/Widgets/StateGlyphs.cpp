/*
 * Draws state symbols in one colour on a transparent pixmap. Coordinates are fractions of the
 * size, so the shapes scale with it, and the two filled glyphs share one lambda that cuts out
 * their check mark.
 */
#include "UI/Widgets/StateGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelvo {

QPixmap StateGlyphs::pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio) {
    // Allocates device pixels, while the ratio set next lets the painter use logical units: size
    // 16 at ratio 2 has 32 pixels a side but is drawn as 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF circle(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    auto cutCheck = [&] {
        // The check is cut out of the filled shape, so it shows the background.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode ignores the pen's colour. The mode stays set on the painter, so the cut must
        // be the last drawing step.
        painter.setPen(QPen(Qt::black, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(s * 0.30, s * 0.52);
        check.lineTo(s * 0.45, s * 0.66);
        check.lineTo(s * 0.71, s * 0.37);
        painter.drawPath(check);
    };
    switch (glyph) {
    case Glyph::checkCircleFill:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(circle);
        cutCheck();
        break;
    case Glyph::dashedCircle: {
        QPen pen(color, s * 0.07, Qt::CustomDashLine, Qt::FlatCap);
        // Dashes are measured in pen widths: at size 16 the pen is 1.12 wide, giving dashes of
        // about 2.5 and gaps of about 1.8.
        pen.setDashPattern({2.2, 1.6});
        painter.setPen(pen);
        painter.drawEllipse(circle.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        break;
    }
    case Glyph::checkSealFill: {
        // A twelve-pointed rosette with rounded waves.
        QPainterPath seal;
        constexpr int points = 12;
        // Outer and inner radii alternate every 15 degrees; the last step, i = 24, returns to the
        // starting point and closes the outline.
        for (int i = 0; i <= points * 2; ++i) {
            const double angle = M_PI * i / points;
            const double radius = (i % 2 == 0 ? 0.47 : 0.40) * s;
            const QPointF p(s / 2 + radius * std::cos(angle), s / 2 + radius * std::sin(angle));
            if (i == 0)
                seal.moveTo(p);
            else
                seal.lineTo(p);
        }
        painter.setPen(QPen(color, s * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(seal);
        cutCheck();
        break;
    }
    }
    return pixmap;
}

} // namespace kelvo
