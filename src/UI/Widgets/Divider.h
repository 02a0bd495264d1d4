#pragma once

#include <QFrame>

namespace kelvo {

// A one-pixel rule in the faint separator colour of the pages, between rows of a card, above a
// footer or between two panes (vertical). Its colour follows the parent's palette.
class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
};

} // namespace kelvo
