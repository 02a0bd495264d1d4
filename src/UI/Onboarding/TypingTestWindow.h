#pragma once

#include "SetupCheck/TypingTarget.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace kelvo {

// The typing check's small window of our own: one text field that Voxtrel pastes test phrases
// into through the dictation's injection path. `elsewhere` is the other window the check moves
// the focus to between its two pastes (the check window). Each focus call asks the window system
// to activate the window and waits for the focus-in it reports.
class TypingTestWindow : public QWidget, public TypingTarget {
    Q_OBJECT
public:
    explicit TypingTestWindow(QWidget* elsewhere, QWidget* parent = nullptr);

    QCoro::Task<bool> focusField(int timeoutMs) override;
    QCoro::Task<bool> focusElsewhere(int timeoutMs) override;
    QString fieldText() const override;
    void clearField() override;
    void dismiss() override;

    QLineEdit* field() const { return m_field; }

private:
    // Activates `window` and waits until it is the active window, at most `timeoutMs`.
    static QCoro::Task<bool> activate(QPointer<QWidget> window, QPointer<QWidget> focus, int timeoutMs);

    QPointer<QWidget> m_elsewhere;
    QLineEdit* m_field = nullptr;
};

} // namespace kelvo
