#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kelvo {

class CapabilityList;
class PermissionCard;
class PermissionsManager;

// The "Permissions" page: one card each for the microphone and for input control, with buttons to
// grant them or open the desktop's settings; what works on this desktop (shortcut, typing, focused
// app) with the action that fixes each; a "Re-check" button, "Check my setup…" (which tries every
// part of a dictation) and "All set" once everything needed works.
class PermissionsPage : public QWidget {
    Q_OBJECT
public:
    // `recheck` refreshes both permissions and restarts the shortcut monitor when it can (the
    // application state's restartHotkeyIfNeeded).
    PermissionsPage(PermissionsManager& permissions, std::function<void()> recheck,
                    QWidget* parent = nullptr);

    PermissionCard& microphoneCard() const { return *m_microphone; }
    PermissionCard& accessibilityCard() const { return *m_accessibility; }
    CapabilityList& capabilities() const { return *m_capabilities; }
    // The shortcut monitor's problems (a combination the desktop holds): the shortcut is not set
    // up while there are any.
    void setShortcutProblems(const QStringList& problems);
    QPushButton* recheckButton() const { return m_recheck; }
    QPushButton* setupCheckButton() const { return m_setupCheck; }
    // The "All set" label, shown while both permissions are granted.
    QWidget* allSet() const { return m_allSet; }

signals:
    // "Check my setup…": the user wants every part of dictation tried.
    void setupCheckRequested();

private:
    void refresh();

    PermissionsManager& m_permissions;
    std::function<void()> m_recheckAction;
    PermissionCard* m_microphone = nullptr;
    PermissionCard* m_accessibility = nullptr;
    CapabilityList* m_capabilities = nullptr;
    bool m_shortcutProblems = false;
    QPushButton* m_recheck = nullptr;
    QPushButton* m_setupCheck = nullptr;
    QWidget* m_allSet = nullptr;
};

} // namespace kelvo
