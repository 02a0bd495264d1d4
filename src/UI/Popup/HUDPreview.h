#pragma once

#include "Models/HUDPosition.h"
#include "Models/HUDStyle.h"

#include <QWidget>

namespace kelvo {

// A miniature screen with a sample pop-up at the top or bottom, for the style and position picker.
class HUDPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 64;

    HUDPreview(HUDStyle style, HUDPosition position, QWidget* parent = nullptr);

    void setStyle(HUDStyle style);
    void setPosition(HUDPosition position);
    HUDStyle style() const { return m_style; }
    HUDPosition position() const { return m_position; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HUDStyle m_style;
    HUDPosition m_position;
};

} // namespace kelvo
