#pragma once

#include <QColor>
#include <QPixmap>

namespace kelvo {

// Small state marks the icon set has no file for, painted in a colour.
class StateGlyphs {
public:
    enum class Glyph { checkCircleFill, dashedCircle, checkSealFill };
    static QPixmap pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
};

} // namespace kelvo
