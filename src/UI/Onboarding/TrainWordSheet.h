#pragma once

#include "Text/TrainWordStep.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kelvo {

class StatusLine;
class WordTrainer;

// The "Teach a word" sheet: the user types the correct spelling of a word, reads five sentences
// with it and says it alone three times. After each utterance the recording is transcribed on the
// device and whatever the recogniser wrote in place of the word is collected, unless it is a real
// English word; "Done" turns each collected mis-hearing into a dictionary fix.
//
// The microphone records from "Start" until the user presses Next (or Return) for a step, restarts
// at once for the following step, and stops for good after the last step, on Done, on Cancel and
// whenever the sheet goes away. Only one capture runs at a time.
class TrainWordSheet : public QDialog {
    Q_OBJECT
public:
    // `trainer` must outlive the sheet.
    explicit TrainWordSheet(WordTrainer& trainer, QWidget* parent = nullptr);
    ~TrainWordSheet() override;

    // The eight steps for the word as currently typed.
    QList<TrainWordStep> steps() const;

    void setWord(const QString& word);
    QString word() const;

    // Begins training with the typed word (nothing when it is blank) and starts recording.
    void startTraining();
    // Ends the current step: stops recording, transcribes, notes what was heard, and starts
    // recording the next step. Ignored while a capture is running or after the last step.
    void nextStep();
    // Stops recording, saves the collected fixes and closes the sheet.
    void done();
    // Cancel: stops recording and closes the sheet without saving.
    void reject() override;
    // Any other way of closing the dialog (accept(), done(result)) also frees the microphone and
    // saves nothing.
    void done(int result) override;

    // State, for the page and for tests.
    int step() const { return m_step; }
    const QStringList& captured() const { return m_captured; }
    const std::optional<QString>& note() const { return m_note; }
    bool busy() const { return m_busy; }
    bool started() const { return m_started; }
    bool dismissed() const { return m_dismissed; }
    bool finished() const { return m_step >= stepCount; }

    // What the sheet shows.
    QLineEdit* wordField() const { return m_wordField; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* doneButton() const { return m_doneButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QString progressText() const;
    QString promptText() const;
    // "Recording…", "Processing…" or empty when the microphone is off.
    QString indicatorText() const;
    QString statusText() const;
    // The summary's heading and one line per fix (or the single "already hears" line).
    QStringList summaryLines() const;
    // A problem that keeps training from starting (no spell checker); empty when none.
    QString startProblemText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int stepCount = 8;

    // Next from the keyboard or the button: a press right after a step began is ignored.
    void requestNext();
    QCoro::Task<> captureTask(TrainWordStep current);
    void restartRecording();
    // The sheet is going away: no capture result is used any more and the microphone is freed.
    void disappear();
    void closeSheet(int result);
    // Ends training at once and closes the sheet on the next turn of the event loop.
    void dismissLater();
    void refresh();
    void refreshSummary();

    WordTrainer& m_trainer;
    QPointer<QWidget> m_host; // the window the sheet belongs to

    int m_step = 0;
    QStringList m_captured;
    std::optional<QString> m_note;
    bool m_busy = false;
    bool m_started = false;
    bool m_dismissed = false;
    bool m_closing = false;
    QDateTime m_stepStarted; // when the current step began recording, on the trainer's clock

    QLineEdit* m_wordField = nullptr;
    QPushButton* m_startButton = nullptr;
    QLabel* m_startProblem = nullptr;
    QStackedWidget* m_stages = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_dots = nullptr;
    QLabel* m_prompt = nullptr;
    StatusLine* m_indicator = nullptr;
    QPushButton* m_nextButton = nullptr;
    StatusLine* m_status = nullptr;
    QLabel* m_summaryIcon = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QVBoxLayout* m_summaryLines = nullptr;
    QWidget* m_summaryBody = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kelvo
