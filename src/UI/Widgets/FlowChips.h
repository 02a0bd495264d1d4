#pragma once

#include <QStringList>
#include <QWidget>

namespace kelvo {

// A row of capsule chips, one per text, in the accent colour on a faint accent fill.
class FlowChips : public QWidget {
    Q_OBJECT
public:
    explicit FlowChips(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    const QStringList& items() const { return m_items; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_items;
};

} // namespace kelvo
