/*
 * Computes a ring of line segments from a level and a time, then strokes them. No state is kept
 * between calls, so motion comes from the caller passing an advancing t and repainting.
 */
#include "UI/Popup/BrandPulse.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvo {

std::vector<QLineF> BrandPulse::rays(QSizeF size, float level, int rays, double t) {
    const double w = size.width();
    const QPointF centre(w / 2.0, size.height() / 2.0);
    const double r0 = 0.14 * w;
    const double span = 0.24 * w;
    // Maps the level to 0.08…0.63, so the rays still sway a little at level 0.
    const double a = std::clamp(static_cast<double>(level), 0.0, 1.0) * 0.55 + 0.08;
    std::vector<QLineF> lines;
    lines.reserve(static_cast<std::size_t>(std::max(rays, 0)));
    for (int n = 0; n < rays; ++n) {
        const double theta = static_cast<double>(n) / rays * 2.0 * std::numbers::pi;
        const double p = std::sin(3.0 * theta + 1.1) * 0.45 + 0.55;
        const double q = std::sin(7.0 * theta) * 0.5;
        const double m = std::sin(0.7 * n + 7.0 * t);
        // The factor on span stays within 0.3…1.29: on a 28 px square canvas a ray ends at most
        // 3.92 + 8.67 = 12.59 px from the centre, inside the 14 px half width.
        const double length = span * (0.3 + 0.5 * (m + 1.0) * a + p * (q + 0.5) * 0.36);
        const QPointF dir(std::cos(theta), std::sin(theta));
        lines.emplace_back(centre + dir * r0, centre + dir * (r0 + length));
    }
    return lines;
}

double BrandPulse::lineWidth(double width) {
    return std::max(0.05 * width, 1.1);
}

void BrandPulse::paint(QPainter& painter, const QRectF& canvas, float level, int count, double t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(canvas.topLeft());
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.9), lineWidth(canvas.width()), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    for (const QLineF& line : rays(canvas.size(), level, count, t))
        painter.drawLine(line);
    painter.restore();
}

} // namespace kelvo
