#pragma once

#include "UI/Style/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace kelvo {

// Makes the text labels of the pages: a text style from Typography, a colour, wrapping and the
// text format, set in one call.
class StyledLabel {
public:
    struct Options {
        TextStyle style = TextStyle::body;
        // Unset: the style's own weight (semibold for headline, regular otherwise).
        std::optional<QFont::Weight> weight;
        // A font outside the text styles; replaces style and weight.
        std::optional<QFont> font;
        // Unset: the palette's text colour. A fixed colour; palette-derived ones use the flags below.
        std::optional<QColor> color;
        // The secondary text colour of the parent's palette (wins over `color`), kept up to date
        // when the palette changes.
        bool secondary = false;
        // The same with the tertiary text colour.
        bool tertiary = false;
        // The window text at this opacity, set by a style sheet (which later style sheets replace)
        // and kept up to date when the palette changes.
        std::optional<double> opacity;
        bool wordWrap = false;
        // Plain text unless a caller asks for markup it wrote itself (Qt::RichText): text the user
        // wrote or said, or a server sent, must never be read as markup.
        Qt::TextFormat format = Qt::PlainText;
    };

    static QLabel* create(const QString& text, const Options& options, QWidget* parent);
};

} // namespace kelvo
