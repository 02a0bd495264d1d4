#pragma once

#include <QFrame>

namespace kelvo {

// A one-pixel horizontal rule in the faint separator colour of the pages, between rows of a card
// or above a footer. Its colour is taken from the parent's palette when it is made.
class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent);
};

} // namespace kelvo
