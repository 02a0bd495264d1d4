#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace kelvo {

class StatusLine;

// A rounded panel a shade off the window background that groups related rows on a page.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }

    // Adds a headline row with a status badge at its right end; returns the badge.
    StatusLine* addTitleRow(const QString& title);
    // Adds a wrapped line of caption text.
    QLabel* addCaption(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
};

} // namespace kelvo
