/*
 * Provides a small window with a text field and moves the keyboard focus between it and another
 * window. focusField() and focusElsewhere() both go through activate(), which requests activation
 * and then polls until the window system has granted it or the time is up. dismiss() only hides
 * the window, so it can be used again.
 */
#include "UI/Onboarding/TypingTestWindow.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace kelvo {

TypingTestWindow::TypingTestWindow(QWidget* elsewhere, QWidget* parent)
    : QWidget(parent, Qt::Window), m_elsewhere(elsewhere) {
    setWindowTitle(QStringLiteral("Voxtrel typing check"));
    // Closing this window must not count as closing the application's last one.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);
    auto* note =
        new QLabel(QStringLiteral("Voxtrel pastes a test phrase here, the way it types a dictation."), this);
    note->setFont(Typography::font(TextStyle::callout));
    note->setWordWrap(true);
    PageColors::followTextColor(note, &PageColors::secondary);
    layout->addWidget(note);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("typingCheckField"));
    layout->addWidget(m_field);
    resize(380, sizeHint().height());
}

// Both pointers are taken by value as QPointers because either widget may be deleted during a
// sleep. A null `focus` means that an active window is enough.
QCoro::Task<bool> TypingTestWindow::activate(QPointer<QWidget> window, QPointer<QWidget> focus,
                                             int timeoutMs) {
    if (!window)
        co_return false;
    window->show();
    window->raise();
    window->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!window)
            co_return false;
        if (window->isActiveWindow() && (!focus || focus->hasFocus()))
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so even a timeout of 0 gets a real answer.
    co_return window && window->isActiveWindow() && (!focus || focus->hasFocus());
}

QCoro::Task<bool> TypingTestWindow::focusField(int timeoutMs) {
    if (!isVisible() && m_elsewhere) {
        // Beside the check window, so both can be seen.
        const QRect anchor = m_elsewhere->frameGeometry();
        const QRect screen = m_elsewhere->screen() ? m_elsewhere->screen()->availableGeometry() : QRect();
        // Placed to the right, or to the left if that would leave the screen. With an anchor from
        // 1000 to 1700, a width of 380 and a screen ending at 1919, 1716 + 380 is too far, so x
        // becomes 1000 - 380 - 16 = 604.
        QPoint at(anchor.right() + 16, anchor.top() + 40);
        if (screen.isValid() && at.x() + width() > screen.right())
            at.setX(std::max(screen.left(), anchor.left() - width() - 16));
        move(at);
    }
    co_return co_await activate(this, m_field, timeoutMs);
}

QCoro::Task<bool> TypingTestWindow::focusElsewhere(int timeoutMs) {
    co_return co_await activate(m_elsewhere, nullptr, timeoutMs);
}

QString TypingTestWindow::fieldText() const {
    return m_field->text();
}

void TypingTestWindow::clearField() {
    m_field->clear();
}

void TypingTestWindow::dismiss() {
    hide();
}

} // namespace kelvo
