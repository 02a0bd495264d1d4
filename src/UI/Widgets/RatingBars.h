#pragma once

#include <QColor>
#include <QWidget>

namespace kelvo {

// A labelled five-step rating: the label in a 56-wide box, then five small bars, the first `value`
// filled with the tint and the rest faint.
class RatingBars : public QWidget {
    Q_OBJECT
public:
    RatingBars(const QString& label, int value, const QColor& tint, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    int value() const { return m_value; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    int m_value = 0;
    QColor m_tint;
};

} // namespace kelvo
