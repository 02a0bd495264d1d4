#pragma once

#include "Hotkey/ShortcutVerdict.h"
#include "Permissions/CapabilityStatus.h"
#include "UI/Pages/ShortcutRecorder.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kelvo {

class AppState;

// The onboarding step that sets the dictation shortcut up so that it works here. It says which
// shortcut a first run chose and why, what the shortcut does (toggle, hold to talk or both) and what
// cancels on this desktop. Where the app takes the keys itself (X11) or writes them into the
// desktop's own settings (a GNOME custom shortcut, a compositor's configuration line), it offers the
// recorder and checks each recorded combination at once: "Works here", or who already uses it with
// a free one to try instead. Where the desktop picks the keys (a shortcut portal), it shows the
// desktop's way instead of the recorder. GNOME's custom shortcuts are written after one confirmation.
class ShortcutStep : public QWidget {
    Q_OBJECT
public:
    // Asks the user to agree to a change of the desktop's settings (`what` says which); true to go on.
    using Confirm = std::function<bool(QWidget* parent, const QString& what)>;

    ShortcutStep(AppState& app, ShortcutRecorder::KeySource keys, QWidget* parent = nullptr);
    ~ShortcutStep() override;

    // Whether Voxtrel would not hear the shortcut as things stand (taken, or not set up yet), and why.
    bool shortcutIsDead() const;
    QString deadReason() const;

    // Replaces the question asked before the desktop's settings are written (tests answer it).
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    ShortcutRecorder* recorder() const { return m_recorder; }
    QLabel* caption() const { return m_caption; }
    QLabel* chosenNote() const { return m_chosen; }
    QLabel* verdict() const { return m_verdict; }
    // "Use Ctrl+Alt+Space": the free combination the verdict suggests.
    QPushButton* tryButton() const { return m_try; }
    QLabel* problems() const { return m_problems; }
    // The desktop's way: what it takes, the configuration lines, the action that sets it up.
    QWidget* desktopWay() const { return m_desktopWay; }
    QLabel* desktopDetail() const { return m_desktopDetail; }
    QLabel* configLines() const { return m_configLines; }
    QPushButton* desktopAction() const { return m_desktopAction; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* desktopError() const { return m_desktopError; }
    QPushButton* keyboardSettingsButton() const { return m_keyboardSettings; }
    QLabel* keyboardSettingsError() const { return m_keyboardSettingsError; }

public slots:
    void refresh();

signals:
    void listeningChanged(bool listening);

private:
    void useTrigger(const Trigger& trigger);
    void runDesktopAction();

    AppState& m_app;
    Confirm m_confirm;
    CapabilityStatus m_status;
    ShortcutVerdict m_shortcutVerdict;
    std::optional<Trigger> m_suggestion;

    QLabel* m_caption = nullptr;
    QLabel* m_chosen = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    QLabel* m_verdict = nullptr;
    QPushButton* m_try = nullptr;
    QLabel* m_problems = nullptr;
    QWidget* m_desktopWay = nullptr;
    QLabel* m_desktopDetail = nullptr;
    QLabel* m_configLines = nullptr;
    QPushButton* m_desktopAction = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_desktopError = nullptr;
    QWidget* m_tip = nullptr;
    QPushButton* m_keyboardSettings = nullptr;
    QLabel* m_keyboardSettingsError = nullptr;
};

} // namespace kelvo
