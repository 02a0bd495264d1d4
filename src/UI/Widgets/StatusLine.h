#pragma once

#include "UI/Style/IconRole.h"
#include "UI/Style/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

class QLabel;

namespace kelvo {

// A small coloured line of a page: an optional icon (from the icon set, or a text glyph where the
// set has none) followed by a text, both in the same colour.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setIcon(IconRole icon);
    void setGlyph(const QString& glyph);
    void clearIcon();
    void setText(const QString& text);
    void setStyle(const QColor& color, TextStyle style, QFont::Weight weight = QFont::Normal);
    // A colour derived from the palette (secondary, accent…), derived again after a light/dark
    // switch.
    void setStyle(QColor (*color)(const QPalette&), TextStyle style, QFont::Weight weight = QFont::Normal);

    QString text() const;

private:
    void applyIcon();

    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    std::optional<IconRole> m_iconRole;
    QString m_glyph;
    QColor m_color;
    QColor (*m_derived)(const QPalette&) = nullptr;
    QFont::Weight m_weight = QFont::Normal;
    TextStyle m_style = TextStyle::caption;
};

} // namespace kelvo
