#pragma once

#include "UI/Style/IconRole.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace kelvo {

// A small capsule with an optional icon and a caption-size text, both in the tint colour, on a
// faint wash of the same tint.
class Tag : public QWidget {
    Q_OBJECT
public:
    Tag(const QString& text, std::optional<IconRole> icon, const QColor& tint, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    std::optional<IconRole> m_icon;
    QColor m_tint;
};

} // namespace kelvo
