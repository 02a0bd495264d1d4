#pragma once

#include "UI/Style/IconRole.h"

#include <QAbstractButton>
#include <QColor>

namespace kelvo {

// A borderless button row: tinted icon, a title above a detail line, and a chevron, on a rounded
// background of the tint at 12 % opacity.
class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    ActionRow(IconRole icon, QColor tint, QString text, QString detail, QWidget* parent = nullptr);

    QString detail() const { return m_detail; }
    void setDetail(const QString& detail);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconRole m_icon;
    QColor m_tint;
    QString m_detail;
};

} // namespace kelvo
