#pragma once

#include "UI/Widgets/Card.h"

#include <QFutureWatcher>

class QCheckBox;
class QLabel;

namespace kelvo {

// The choice, on the API Keys page, to keep the keys in the desktop's keyring (Secret Service)
// instead of the encrypted file. Shown while a keyring answers, or while the keys are kept there;
// switching moves the stored keys and shows why when that failed. Whether a keyring answers is
// asked off the UI thread: a keyring that is slow to answer never holds up the window.
class KeyringCard : public Card {
    Q_OBJECT
public:
    explicit KeyringCard(QWidget* parent = nullptr);

    // Reads the choice again and asks again whether a keyring answers; the card shows or hides
    // when the answer arrives.
    void refresh();

    // True from refresh() until the keyring's answer has been applied.
    bool probing() const { return m_probing; }
    QCheckBox* toggle() const { return m_toggle; }
    QLabel* errorLabel() const { return m_error; }

private:
    void apply(bool on);

    QCheckBox* m_toggle = nullptr;
    QLabel* m_error = nullptr;
    QFutureWatcher<bool> m_probe;
    bool m_probing = false;
};

} // namespace kelvo
