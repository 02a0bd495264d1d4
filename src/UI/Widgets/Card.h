#pragma once

#include <QFrame>

class QVBoxLayout;

namespace kelvo {

// A rounded panel a shade off the window background that groups related rows on a page.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
};

} // namespace kelvo
