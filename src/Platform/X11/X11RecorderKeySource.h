#pragma once

#include "Hotkey/KeyEvent.h"
#include "Hotkey/RecorderKeySource.h"

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace kelvo {

class X11Connection;

// The shortcut recorder's local key source on the xcb platform: Qt's key presses carry the X key
// code and modifier state, which are translated by physical key position.
class X11RecorderKeySource : public QObject, public RecorderKeySource {
    Q_OBJECT
public:
    // `connection` (may be null) is used to read the current layout's characters.
    explicit X11RecorderKeySource(X11Connection* connection, QObject* parent = nullptr);
    ~X11RecorderKeySource() override;

    // False when there is no application object to watch.
    bool install(Handler handler) override;
    void remove() override;
    bool isInstalled() const { return static_cast<bool>(m_handler); }

    // The KeyEvent for a Qt key press (from the X11 platform, which reports the X key code as the
    // native scan code and the X modifier state as the native modifiers). Modifier keys become
    // flag changes. Nothing for releases and keys without a physical counterpart.
    std::optional<KeyEvent> translate(const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QString> characters(quint32 xKeyCode, const QKeyEvent& event) const;

    X11Connection* m_connection;
    Handler m_handler;
};

} // namespace kelvo
