#pragma once

#include "UI/Widgets/Card.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kelvo {

// One permission: a state icon (a green check when granted), the title and detail, and while not
// granted a "Grant" button. Two layouts:
// - card (the Permissions page): a large icon and title, a dashed circle while not granted, and
//   "Grant" and "Open Settings" under the detail;
// - row (the onboarding): a compact row with an open circle while not granted and, at its end, a
//   small "Grant" button or the word "Granted".
class PermissionCard : public Card {
    Q_OBJECT
public:
    enum class Layout { card, row };

    PermissionCard(const QString& title, const QString& detail, QWidget* parent = nullptr);
    PermissionCard(Layout layout, const QString& title, const QString& detail, QWidget* parent = nullptr);

    Layout cardLayout() const { return m_layout; }
    void setGranted(bool granted);
    bool granted() const { return m_granted; }
    // An extra line saying what is in the way, shown while not granted (empty hides it).
    void setProblem(const QString& problem);
    QString problem() const;

    QPushButton* grantButton() const { return m_grant; }
    // Null in the row layout.
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QWidget* buttons() const { return m_buttons; }
    // "Granted" in the row layout; null in the card layout.
    QLabel* grantedLabel() const { return m_grantedLabel; }

private:
    Layout m_layout = Layout::card;
    bool m_granted = false;
    QLabel* m_icon = nullptr;
    QLabel* m_problem = nullptr;
    QWidget* m_buttons = nullptr;
    QPushButton* m_grant = nullptr;
    QPushButton* m_openSettings = nullptr;
    QLabel* m_grantedLabel = nullptr;
};

} // namespace kelvo
