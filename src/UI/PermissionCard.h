#pragma once

#include "UI/Card.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kelvo {

// One permission on the Permissions page: a state icon (a green check when granted, a dashed
// circle otherwise), the title and detail, and while not granted "Grant" and "Open Settings".
class PermissionCard : public Card {
    Q_OBJECT
public:
    PermissionCard(const QString& title, const QString& detail, QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool granted() const { return m_granted; }
    // An extra line saying what is in the way, shown while not granted (empty hides it).
    void setProblem(const QString& problem);
    QString problem() const;

    QPushButton* grantButton() const { return m_grant; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QWidget* buttons() const { return m_buttons; }

private:
    bool m_granted = false;
    QLabel* m_icon = nullptr;
    QLabel* m_problem = nullptr;
    QWidget* m_buttons = nullptr;
    QPushButton* m_grant = nullptr;
    QPushButton* m_openSettings = nullptr;
};

} // namespace kelvo
