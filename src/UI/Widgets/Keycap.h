#pragma once

#include "UI/Style/IconRole.h"

#include <QWidget>

#include <optional>

namespace kelvo {

// A key drawn as a small rounded cap: an optional icon, then the label, semibold.
class Keycap : public QWidget {
    Q_OBJECT
public:
    explicit Keycap(const QString& label, std::optional<IconRole> icon = std::nullopt,
                    QWidget* parent = nullptr);

    void setLabel(const QString& label, std::optional<IconRole> icon = std::nullopt);
    QString label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    std::optional<IconRole> m_icon;
};

} // namespace kelvo
