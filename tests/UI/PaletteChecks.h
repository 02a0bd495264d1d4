#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <string>

namespace kelvo::test {

// Readability after a light/dark switch: what a label shows, text or icon, must stand apart from
// the window colour. Colours fixed on purpose (green, orange) pass in both palettes; a colour
// derived from the old palette (dark grey on a now dark window) does not.
class PaletteChecks {
public:
    static constexpr double minimumContrast = 45.0; // lightness steps, 0–255

    // The desktop's palette changes: set it and let the event loop run as the app's would (Qt
    // delivers part of the change in posted events, and work they post runs in a later pass).
    static void switchTo(const QPalette& palette) {
        QApplication::setPalette(palette);
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
    }

    // The labels under `root` that are visible and hard to read on `root`'s window colour, one a
    // line (empty when all are readable).
    static std::string unreadable(const QWidget& root) {
        const QColor window = root.palette().color(QPalette::Window);
        QStringList problems;
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            // The logo is a tile of its own colours, checked apart.
            if (!label->isVisibleTo(&root) || label->objectName() == QLatin1String("logo"))
                continue;
            if (!label->text().isEmpty()) {
                const QColor text = label->palette().color(label->foregroundRole());
                if (contrast(text, window) < minimumContrast)
                    problems << QStringLiteral("text “%1” in %2")
                                    .arg(label->text().left(40), text.name(QColor::HexArgb));
            } else if (!label->pixmap().isNull()) {
                const QColor ink = averageInk(label->pixmap().toImage());
                if (ink.isValid() && contrast(ink, window) < minimumContrast)
                    problems << QStringLiteral("icon “%1” in %2")
                                    .arg(label->objectName(), ink.name(QColor::HexArgb));
            }
        }
        return problems.join(QLatin1Char('\n')).toStdString();
    }

    // The lightness difference of `color` drawn over `background`.
    static double contrast(const QColor& color, const QColor& background) {
        const double a = color.alphaF();
        const double shown = a * color.lightness() + (1.0 - a) * background.lightness();
        return std::abs(shown - background.lightness());
    }

    // The mean colour of a pixmap's visible pixels, with their mean opacity; invalid when empty.
    static QColor averageInk(const QImage& source) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        double r = 0, g = 0, b = 0, a = 0;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alphaF() < 0.3)
                    continue;
                r += c.redF();
                g += c.greenF();
                b += c.blueF();
                a += c.alphaF();
                ++count;
            }
        if (count == 0)
            return {};
        return QColor::fromRgbF(float(r / count), float(g / count), float(b / count), float(a / count));
    }
};

} // namespace kelvo::test
