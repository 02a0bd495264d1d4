#pragma once

#include "UI/Shell/MenuPanelState.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class ActionRow;

// The panel that drops down from the tray icon: header with the model state, the setup row while
// a permission is missing (or the shortcut's while the desktop must bind it), the mode picker, the
// status line ("Cancel dictation" under it while a dictation is under way), the four newest
// dictations (click to copy), "Transcribe a file…", "Check my setup…", "Show in taskbar", and
// "Open Voxtrel…" / "Quit".
// It only shows state and reports what the user chose; the app acts on the signals.
class MenuBarContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;

    explicit MenuBarContent(QWidget* parent = nullptr);

    void setState(const MenuPanelState& state);
    const MenuPanelState& state() const { return m_state; }

    // For tests and screenshots: the widgets that carry the rules.
    ActionRow* setupRow() const { return m_setupRow; }
    QLabel* readinessLabel() const { return m_readiness; }
    QComboBox* modePicker() const { return m_modePicker; }
    QLabel* statusText() const { return m_statusText; }
    QPushButton* cancelDictationButton() const { return m_cancelDictation; }
    QPushButton* dismissErrorButton() const { return m_dismissError; }
    QPushButton* seeAllButton() const { return m_seeAll; }
    QLabel* emptyHistoryLabel() const { return m_emptyHistory; }
    QList<QPushButton*> recentButtons() const { return m_recentButtons; }
    QPushButton* transcribeFileButton() const { return m_transcribeFile; }
    QPushButton* setupCheckButton() const { return m_setupCheck; }
    QCheckBox* showInTaskbarBox() const { return m_showInTaskbar; }

signals:
    void openMainRequested(); // "Open Voxtrel…"
    void setupRequested();    // the setup row: open the Permissions page
    void seeAllRequested();
    void cancelDictationRequested();
    void dismissErrorRequested(); // the last dictation's problem has been read
    void modeSelected(const QUuid& id);
    void copyRequested(const QString& text);
    void transcribeFileRequested();
    void setupCheckRequested(); // "Check my setup…"
    void showInTaskbarToggled(bool on);
    void quitRequested();

private:
    void rebuildRecent();

    MenuPanelState m_state;
    QLabel* m_readiness = nullptr;
    ActionRow* m_setupRow = nullptr;
    QComboBox* m_modePicker = nullptr;
    QLabel* m_modeSummary = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_cancelDictation = nullptr;
    QPushButton* m_dismissError = nullptr;
    QPushButton* m_seeAll = nullptr;
    QLabel* m_emptyHistory = nullptr;
    QVBoxLayout* m_recentList = nullptr;
    QList<QPushButton*> m_recentButtons;
    QPushButton* m_transcribeFile = nullptr;
    QPushButton* m_setupCheck = nullptr;
    QCheckBox* m_showInTaskbar = nullptr;
    bool m_updating = false;
};

} // namespace kelvo
