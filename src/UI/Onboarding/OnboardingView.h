#pragma once

#include "UI/Pages/ShortcutRecorder.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QVBoxLayout;

namespace kelvo {

class AppState;
class HUDChooser;
class CapabilityList;
class ShortcutStep;
class StepDots;

// The first-run guide the main window shows until the user has finished or skipped it: welcome,
// what works on this desktop, the dictation shortcut, the recording pop-up, the user's name for the
// dictionary, and a last page saying how to start. A footer moves between the steps ("Back",
// "Continue", Return) or ends the guide ("Skip", "Start dictating"), which records in the settings
// that the guide is done and restarts the shortcut monitor when it can run.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int lastStep = 5;
    static constexpr int shortcutStep = 2;
    // Gives the account's full name, used to pre-fill the name field (empty when unknown).
    using AccountNameSource = std::function<QString()>;

    OnboardingView(AppState& app, ShortcutRecorder::KeySource keys, const AccountNameSource& accountName,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return m_step; }
    QString name() const;
    bool addedName() const { return m_addedName; }

    QPushButton* backButton() const { return m_back; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* continueButton() const { return m_continue; }
    QPushButton* startButton() const { return m_start; }
    StepDots* dots() const { return m_dots; }
    QWidget* stepPage(int step) const;

    // The permissions step's list of what works on this desktop.
    CapabilityList* capabilityList() const { return m_capabilities; }
    QPushButton* recheckButton() const { return m_recheck; }
    ShortcutRecorder* shortcutRecorder() const { return m_recorder; }
    QLabel* shortcutProblems() const { return m_shortcutProblems; }
    ShortcutStep* shortcut() const { return m_shortcutStep; }
    QPushButton* keyboardSettingsButton() const { return m_keyboardSettings; }
    // Shown after the desktop's keyboard settings could not be opened.
    QLabel* keyboardSettingsError() const { return m_keyboardSettingsError; }
    HUDChooser* hudChooser() const { return m_hud; }
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* addNameButton() const { return m_addName; }
    QLabel* nameCaption() const { return m_nameCaption; }
    // The three pieces of the last step's "Press … anywhere to dictate." row.
    QStringList doneShortcutRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void stepChanged(int step);
    // "Skip" or "Start dictating" ended the guide.
    void finished();

private:
    // Adds the page of a step and returns its content column.
    QVBoxLayout* makeStep(int step);
    void buildWelcome(QVBoxLayout* column);
    void buildPermissions(QVBoxLayout* column);
    void buildShortcut(QVBoxLayout* column, ShortcutRecorder::KeySource keys);
    void buildPopup(QVBoxLayout* column);
    void buildName(QVBoxLayout* column);
    void buildDone(QVBoxLayout* column);
    QWidget* makeFooter();
    void addStepHeader(QVBoxLayout* column, const QString& title, const QString& subtitle);

    void goTo(int step);
    void finish();
    void activateDefault();
    // "Voxtrel won’t hear this shortcut. Continue anyway?" — Yes goes on to the next step.
    void askAboutDeadShortcut();
    void refreshPermissions();
    void refreshShortcut();
    void refreshPopup();
    void refreshName();

    AppState& m_app;
    int m_step = 0;
    bool m_addedName = false;

    QStackedWidget* m_steps = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_start = nullptr;
    StepDots* m_dots = nullptr;
    QShortcut* m_return = nullptr;
    QShortcut* m_enter = nullptr;

    CapabilityList* m_capabilities = nullptr;
    QPushButton* m_recheck = nullptr;
    ShortcutStep* m_shortcutStep = nullptr;
    bool m_deadShortcutAsked = false;
    ShortcutRecorder* m_recorder = nullptr;
    QLabel* m_shortcutProblems = nullptr;
    QPushButton* m_keyboardSettings = nullptr;
    QLabel* m_keyboardSettingsError = nullptr;
    HUDChooser* m_hud = nullptr;
    QLineEdit* m_nameField = nullptr;
    QPushButton* m_addName = nullptr;
    QLabel* m_nameCaption = nullptr;
    QLabel* m_doneShortcut = nullptr;
};

} // namespace kelvo
