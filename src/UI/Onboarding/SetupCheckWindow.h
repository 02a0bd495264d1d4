#pragma once

#include "SetupCheck/SetupCheckConfig.h"
#include "SetupCheck/SetupCheckFix.h"
#include "SetupCheck/SetupEnvironment.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class AppState;
class SetupCheckRow;
class SetupCheckRunner;
class TypingTestWindow;

// The "Check my setup" window: runs the checks when shown, one line each with its fix, and offers
// "Run again" and "Copy report". Closing it stops a run at once (the microphone is freed, the user's
// clipboard put back). The typing check's own window comes and goes beside it.
class SetupCheckWindow : public QWidget {
    Q_OBJECT
public:
    using FixHandler = std::function<void(SetupCheckFix::Action)>;

    // `config` without a typing target: the window brings its own.
    SetupCheckWindow(AppState& state, SetupCheckConfig config, SetupEnvironment environment, FixHandler onFix,
                     QWidget* parent = nullptr);
    ~SetupCheckWindow() override;

    // Starts a run (stopping one that is going).
    void runChecks();
    // The report "Copy report" puts on the clipboard.
    QString reportText() const;

    SetupCheckRunner& runner() const { return *m_runner; }
    TypingTestWindow& typingWindow() const { return *m_typing; }
    const QList<SetupCheckRow*>& rows() const { return m_rows; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* runAgainButton() const { return m_runAgain; }

signals:
    // A run ended (finished or stopped); the report is complete.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildRows();
    void refreshSummary();

    SetupEnvironment m_environment;
    FixHandler m_onFix;
    std::unique_ptr<TypingTestWindow> m_typing;
    std::unique_ptr<SetupCheckRunner> m_runner;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<SetupCheckRow*> m_rows;
    QLabel* m_summary = nullptr;
    QPushButton* m_runAgain = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace kelvo
