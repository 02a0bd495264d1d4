#pragma once

#include "Hotkey/KeyEvent.h"
#include "Hotkey/RecorderModel.h"
#include "Models/Trigger.h"

#include <QAbstractButton>

#include <functional>

namespace kelvo {

// The control that records a shortcut: shows the current one; a click starts listening for the
// next key press (captured through an application-local key source), Esc or a second click ends
// listening without a change.
class ShortcutRecorder : public QAbstractButton {
    Q_OBJECT
public:
    // Installs the local key source with the handler that receives the key presses; false when it
    // could not be installed. Without hooks the recorder listens but only a second click ends it.
    struct KeySource {
        std::function<bool(std::function<bool(const KeyEvent&)>)> install;
        std::function<void()> remove;
    };

    explicit ShortcutRecorder(KeySource source, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    void setTrigger(const Trigger& trigger);
    const Trigger& trigger() const { return m_trigger; }
    bool listening() const { return m_model.listening(); }
    // Ends listening without a capture (nothing happens when idle).
    void stopListening();
    // Feeds one key event as the key source would (true when consumed).
    bool handle(const KeyEvent& event);
    // The text shown: the shortcut, or the listening prompt.
    QString displayText() const;

    QSize sizeHint() const override;

signals:
    // Emitted on a click that is about to start listening, before the key source is installed, so
    // another recorder sharing the key source can stop first.
    void aboutToListen();
    void captured(const kelvo::Trigger& trigger);
    void listeningChanged(bool listening);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    KeySource m_source;
    RecorderModel m_model;
    Trigger m_trigger = Trigger::defaultDictation();
    bool m_unusableKey = false; // the last key pressed while listening can't be a shortcut
};

} // namespace kelvo
