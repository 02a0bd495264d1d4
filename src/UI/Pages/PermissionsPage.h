#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace kelvo {

class CapabilityList;
class PermissionsManager;

// The "Permissions" page: one list of what works on this desktop — the microphone, the shortcut,
// typing into apps, the focused app and the tray — each with its state, one sentence and the one
// action that sets it up; a "Re-check" button, "Check my setup…" (which tries every part of a
// dictation) and "All set" once everything dictation needs works. The page scrolls when the
// window is too small for it.
class PermissionsPage : public QWidget {
    Q_OBJECT
public:
    // `recheck` refreshes the permissions and restarts the shortcut monitor when it can (the
    // application state's restartHotkeyIfNeeded).
    PermissionsPage(PermissionsManager& permissions, std::function<void()> recheck,
                    QWidget* parent = nullptr);

    CapabilityList& capabilities() const { return *m_capabilities; }
    // The shortcut monitor's problems (a combination the desktop holds): the shortcut is not set
    // up while there are any.
    void setShortcutProblems(const QStringList& problems);
    // The dictation shortcut's display form, shown with a shortcut that works.
    void setTrigger(const QString& trigger);
    void setTrayAvailable(bool available);
    QPushButton* recheckButton() const { return m_recheck; }
    QPushButton* setupCheckButton() const { return m_setupCheck; }
    // The "All set" label, shown while everything dictation needs works.
    QWidget* allSet() const { return m_allSet; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    // "Check my setup…": the user wants every part of dictation tried.
    void setupCheckRequested();

private:
    void refresh();

    std::function<void()> m_recheckAction;
    CapabilityList* m_capabilities = nullptr;
    QPushButton* m_recheck = nullptr;
    QPushButton* m_setupCheck = nullptr;
    QWidget* m_allSet = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace kelvo
