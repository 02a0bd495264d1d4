#pragma once

#include "UI/Widgets/Card.h"

class QCheckBox;
class QLabel;

namespace kelvo {

// The choice, on the API Keys page, to keep the keys in the desktop's keyring (Secret Service)
// instead of the encrypted file. Shown while a keyring answers, or while the keys are kept there;
// switching moves the stored keys and shows why when that failed.
class KeyringCard : public Card {
    Q_OBJECT
public:
    explicit KeyringCard(QWidget* parent = nullptr);

    // Reads the store's state again (whether a keyring answers, and the choice).
    void refresh();

    QCheckBox* toggle() const { return m_toggle; }
    QLabel* errorLabel() const { return m_error; }

private:
    void apply(bool on);

    QCheckBox* m_toggle = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace kelvo
