#pragma once

#include "UI/Pages/ShortcutRecorder.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QSpinBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvo {

class AppState;
class HUDChooser;
class LanguageMultiSelect;

// The "Settings" page: the dictation and mode-cycling shortcuts, the spoken languages, the speech
// engines' states, behaviour switches, the recording pop-up, per-app modes and the privacy switch.
// Every control writes its setting at once or calls the application state.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    GeneralPage(AppState& app, ShortcutRecorder::KeySource keys = {}, QWidget* parent = nullptr);
    ~GeneralPage() override;

    ShortcutRecorder* dictationRecorder() const { return m_dictation; }
    // The cycle recorder (shown while a cycle shortcut is set), "Off" and "Set a shortcut…".
    ShortcutRecorder* cycleRecorder() const { return m_cycle; }
    QPushButton* cycleOffButton() const { return m_cycleOff; }
    QPushButton* cycleSetButton() const { return m_cycleSet; }
    QLabel* shortcutProblems() const { return m_problems; }
    // "Shortcut behaviour": Toggle / Hold to talk / Both, and the line saying how to dictate.
    QComboBox* shortcutBehaviour() const { return m_behaviour; }
    QLabel* shortcutHint() const { return m_shortcutHint; }
    QWidget* keyboardTip() const { return m_fnTip; }
    LanguageMultiSelect* languages() const { return m_languages; }
    QLabel* languagesHint() const { return m_languagesHint; }
    // The trailing status of an engine row: "Ready", "Downloading…", a progress bar or a button.
    QString parakeetStatus() const;
    QString whisperStatus() const; // "Ready", "progress", "Download" or "Retry"
    QString gptStatus() const;     // "Ready" or "Needs OpenAI key"
    QPushButton* whisperButton() const { return m_whisperButton; }
    // "Import model file…" beside an engine that could not be set up.
    QPushButton* parakeetImportButton() const { return m_parakeetImport; }
    QPushButton* whisperImportButton() const { return m_whisperImport; }
    QProgressBar* whisperProgress() const { return m_whisperProgress; }
    QPushButton* openAIKeyButton() const { return m_openAIButton; }
    QCheckBox* launchAtLogin() const { return m_launch; }
    QSpinBox* recordingLimit() const { return m_recordingLimit; }
    // Why the login entry was left pointing at another copy (hidden when it was not).
    QLabel* launchRefusal() const { return m_launchRefusal; }
    QCheckBox* keepHistory() const { return m_history; }
    QCheckBox* restoreClipboard() const { return m_clipboard; }
    QCheckBox* playSound() const { return m_sound; }
    QCheckBox* showInTaskbar() const { return m_taskbar; }
    QLabel* taskbarCaption() const { return m_taskbarCaption; }
    HUDChooser* hudChooser() const { return m_hud; }
    QLabel* fullStyleHint() const { return m_fullHint; }
    QPushButton* addAppButton() const { return m_addApp; }
    QWidget* rulesList() const { return m_rules; }
    QCheckBox* airgap() const { return m_airgap; }
    QCheckBox* whisperFastMode() const { return m_whisperFast; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeShortcutCard(QWidget* parent, ShortcutRecorder::KeySource keys);
    QWidget* makeLanguagesCard(QWidget* parent);
    QWidget* makeEnginesCard(QWidget* parent);
    QWidget* makeBehaviorCard(QWidget* parent);
    QWidget* makePopupCard(QWidget* parent);
    QWidget* makeRulesCard(QWidget* parent);
    QWidget* makePrivacyCard(QWidget* parent);
    void refreshShortcuts();
    void refreshLanguages();
    void refreshEngines();
    void refreshBehavior();
    void refreshPopup();
    void refreshRules();
    void readLaunchAtLogin();

    AppState& m_app;
    ShortcutRecorder* m_dictation = nullptr;
    ShortcutRecorder* m_cycle = nullptr;
    QPushButton* m_cycleOff = nullptr;
    QPushButton* m_cycleSet = nullptr;
    QLabel* m_problems = nullptr;
    QComboBox* m_behaviour = nullptr;
    QLabel* m_shortcutHint = nullptr;
    QWidget* m_fnTip = nullptr;
    LanguageMultiSelect* m_languages = nullptr;
    QLabel* m_languagesHint = nullptr;
    QLabel* m_parakeetReady = nullptr;
    QLabel* m_parakeetLoading = nullptr;
    QPushButton* m_parakeetImport = nullptr;
    QPushButton* m_whisperImport = nullptr;
    QLabel* m_whisperReady = nullptr;
    QProgressBar* m_whisperProgress = nullptr;
    QPushButton* m_whisperButton = nullptr;
    QLabel* m_gptReady = nullptr;
    QPushButton* m_openAIButton = nullptr;
    QCheckBox* m_launch = nullptr;
    QSpinBox* m_recordingLimit = nullptr;
    QLabel* m_launchRefusal = nullptr;
    QCheckBox* m_history = nullptr;
    QCheckBox* m_whisperFast = nullptr;
    QCheckBox* m_clipboard = nullptr;
    QCheckBox* m_sound = nullptr;
    QCheckBox* m_taskbar = nullptr;
    QLabel* m_taskbarCaption = nullptr;
    HUDChooser* m_hud = nullptr;
    QLabel* m_fullHint = nullptr;
    QWidget* m_rules = nullptr;
    QVBoxLayout* m_rulesLayout = nullptr;
    QPushButton* m_addApp = nullptr;
    QCheckBox* m_airgap = nullptr;
};

} // namespace kelvo
