#pragma once

#include <QPushButton>

namespace kelvo {

// The button that carries a view's main action: white text on the accent colour, in a rounded
// rectangle; a small variant for buttons inside rows.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);

    void setSmall(bool small);
    bool isSmall() const { return m_small; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_small = false;
};

} // namespace kelvo
