#pragma once

#include <QLineF>
#include <QSizeF>

#include <vector>

class QPainter;
class QRectF;

namespace kelvo {

// The app's mark in motion: a ring of rays around the centre that breathe and lengthen with the
// microphone level. Shown alone in the smallest pop-up.
class BrandPulse {
public:
    static constexpr int defaultRays = 24;
    static constexpr double canvasSize = 28.0;

    // The rays for a canvas of `size` at time `t` seconds; `level` is clamped to 0…1.
    static std::vector<QLineF> rays(QSizeF size, float level, int rays, double t);
    // Stroke width for a canvas `width` wide.
    static double lineWidth(double width);
    // Paints the burst into `canvas` (white at 0.9 opacity, round caps).
    static void paint(QPainter& painter, const QRectF& canvas, float level, int rays, double t);
};

} // namespace kelvo
