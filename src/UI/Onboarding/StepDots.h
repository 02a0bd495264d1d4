#pragma once

#include <QWidget>

namespace kelvo {

// A row of small dots, one per step of a guide, the current one in the accent colour.
class StepDots : public QWidget {
    Q_OBJECT
public:
    explicit StepDots(int count, QWidget* parent = nullptr);

    int count() const { return m_count; }
    int current() const { return m_current; }
    void setCurrent(int current);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    int m_current = 0;
};

} // namespace kelvo
