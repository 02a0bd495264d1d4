#pragma once

#include "UI/Style/TextStyle.h"

#include <QFont>

namespace kelvo {

// Maps the text styles onto the platform's UI font: sizes keep their proportions to the body size
// of the desktop (body = the application font), so the interface follows the user's font settings.
class Typography {
public:
    // Point size of a style relative to a body of 13 (the reference scale of the styles).
    static double referenceSize(TextStyle style);
    // The application font at the style's size and default weight (semibold for headline).
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, QFont::Weight weight);
    // The same, relative to an explicit body font.
    static QFont font(const QFont& body, TextStyle style, QFont::Weight weight);
};

} // namespace kelvo
