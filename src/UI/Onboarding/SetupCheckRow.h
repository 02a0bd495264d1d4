#pragma once

#include "SetupCheck/SetupCheckResult.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvo {

// One line of the "Check my setup" window: a status mark, the check's name, what was found, the
// button of its fix, and (for the microphone while it listens) a level meter.
class SetupCheckRow : public QWidget {
    Q_OBJECT
public:
    explicit SetupCheckRow(QWidget* parent = nullptr);

    void setResult(const SetupCheckResult& result);
    const SetupCheckResult& result() const { return m_result; }
    // Shows the meter at `level` (0–1); a negative level hides it.
    void setLevel(float level);

    QLabel* detailLabel() const { return m_detail; }
    QPushButton* fixButton() const { return m_fix; }
    QProgressBar* meter() const { return m_meter; }

signals:
    void fixRequested(kelvo::SetupCheckFix::Action action);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshMark();

    SetupCheckResult m_result;
    QLabel* m_mark = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_fix = nullptr;
    QProgressBar* m_meter = nullptr;
};

} // namespace kelvo
