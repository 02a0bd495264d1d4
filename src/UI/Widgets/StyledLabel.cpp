/*
 * Turns a set of options into a configured label: font first, then at most one palette colour,
 * then the optional opacity, then wrapping and text format. The parent given to the label owns it.
 */
#include "UI/Widgets/StyledLabel.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"

#include <QLabel>

namespace kelvo {

QLabel* StyledLabel::create(const QString& text, const Options& options, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (options.font)
        label->setFont(*options.font);
    else
        label->setFont(options.weight ? Typography::font(options.style, *options.weight)
                                      : Typography::font(options.style));
    if (options.secondary)
        PageColors::followTextColor(label, &PageColors::secondary);
    else if (options.tertiary)
        PageColors::followTextColor(label, &PageColors::tertiary);
    else if (options.color)
        PageColors::setTextColor(label, *options.color);
    // The style sheet takes precedence over a palette colour set above. The colour is read from
    // the inherited palette, so the label's own settings do not feed back into it; black at 0.6
    // becomes rgba(0,0,0,0.60).
    if (options.opacity) {
        const double opacity = *options.opacity;
        PaletteFollower::follow(label, [label, opacity] {
            const QColor c = PageColors::inheritedPalette(label).color(QPalette::WindowText);
            label->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                                     .arg(c.red())
                                     .arg(c.green())
                                     .arg(c.blue())
                                     .arg(opacity, 0, 'f', 2));
        });
    }
    label->setWordWrap(options.wordWrap);
    label->setTextFormat(options.format);
    return label;
}

} // namespace kelvo
