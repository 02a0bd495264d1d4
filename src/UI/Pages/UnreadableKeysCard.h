#pragma once

#include "UI/Widgets/Card.h"

class QLabel;
class QPushButton;

namespace kelvo {

// On the API Keys page while a key file nothing can read is kept (a damaged secrets.dat, or the
// copy of one set aside): says where, and offers to remove it, since its sealed keys are of no use
// and a damaged store file stops every key from being saved or removed.
class UnreadableKeysCard : public Card {
    Q_OBJECT
public:
    explicit UnreadableKeysCard(QWidget* parent = nullptr);

    // Looks for unreadable files again; the card shows only while there are some.
    void refresh();

    QLabel* detail() const { return m_detail; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* errorLabel() const { return m_error; }

signals:
    // The files were removed: the key cards should read the store again.
    void removed();

private:
    QLabel* m_detail = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace kelvo
