#pragma once

#include "Platform/Wayland/ChordKeyboard.h"
#include "Platform/Wayland/LatinKeycodes.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvo {

// Types through the desktop's RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop, keyboard
// device), as GNOME and KDE Plasma offer it. Nothing is asked at start: the session is opened at
// the first dictation that types, or when the user asks from the Permissions page. Where the portal
// can persist sessions (version 2) the restore token it returns is kept through `TokenStore`, so
// later sessions start without a question, and a session is closed when typing has been idle for a
// while (the desktop's remote-control indicator goes with it) and restored silently when typing
// resumes; on version 1 the session is kept for the app's life, since each new one asks again.
//
// Chords go out as physical keys (NotifyKeyboardKeycode, the layout's Latin group) so they work in
// any active layout, one event at a time: each is sent once the desktop acknowledged the previous
// one, so no chord can arrive reordered, and a failure releases every key the chord pressed. Main
// thread only.
class RemoteDesktopKeyboard final : public QObject, public ChordKeyboard {
    Q_OBJECT
public:
    enum class State {
        probing,         // asking the bus whether the portal is there
        unavailable,     // no portal, or one without a keyboard
        needsPermission, // not allowed yet in this login: the desktop will ask the user
        starting,        // a session is being set up (the desktop may be asking the user)
        ready,           // typing works
        idle,            // allowed; the session was closed while idle and is restored without asking
        refused,         // the user said no (or the desktop ended the session)
        failed,          // the portal answered with an error
    };

    // Where the restore token is kept between runs (the app's encrypted key store).
    struct TokenStore {
        std::function<std::optional<QString>()> load;
        std::function<void(const QString&)> save;
        std::function<void()> clear;
    };

    // How long the user has to answer the desktop's question before typing gives up.
    static constexpr std::chrono::seconds answerLimit{120};
    // How long a portal call may take otherwise.
    static constexpr std::chrono::seconds callLimit{10};
    // How long one key event may wait for its acknowledgement.
    static constexpr std::chrono::milliseconds keyLimit{1500};
    // Idle time after which a restorable session is closed.
    static constexpr std::chrono::seconds idleLimit{30};

    // Looks for the portal at once (without opening a session). `keycodes` gives the chords' keys.
    RemoteDesktopKeyboard(QDBusConnection bus, TokenStore tokens,
                          std::function<LatinKeycodes()> keycodes = {}, QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    State state() const { return m_state; }
    // The portal's interface version (0 until known).
    uint version() const { return m_version; }
    bool sessionOpen() const { return !m_session.isEmpty(); }

    // Starts a session unless one runs or is starting; the desktop asks the user unless a kept
    // token lets it restore the last one. True once typing works.
    QCoro::Task<bool> start();

    // Waits for the portal check and a starting session; starts one (asking the user, once per
    // run) when none has been started yet, and restores one closed while idle.
    QCoro::Task<void> ready() override;
    bool send(const KeyChord& chord, int repeat = 1) override;
    QCoro::Task<bool> delivered() override;
    QString problem() const override;

    // Closes the session now when the portal can restore it without asking (what the idle timer
    // does); false when it stays open.
    bool closeIfRestorable();

signals:
    void stateChanged(kelvo::RemoteDesktopKeyboard::State state);
    // Every queued key event was handled.
    void drained();

private slots:
    void onSessionClosed();

private:
    struct KeyEvent {
        int chord = 0; // which send() it belongs to
        int code = 0;  // evdev key code, or a keysym when `keysym` is set
        bool keysym = false;
        bool pressed = false;
        bool sameKey(const KeyEvent& other) const { return code == other.code && keysym == other.keysym; }
    };

    QCoro::Task<void> probe();
    QCoro::Task<bool> runStart();
    void setState(State state, const QString& detail = {});
    bool restorable() const;
    KeyEvent eventFor(int chord, quint32 keysym, bool pressed) const;
    // Sends the queue, one acknowledged event after another.
    QCoro::Task<void> pump();
    QCoro::Task<bool> notify(const KeyEvent& event);
    // After a failure: every key still down goes up (each release tried twice).
    QCoro::Task<void> releaseHeld();
    void closeSession();

    QDBusConnection m_bus;
    TokenStore m_tokens;
    std::function<LatinKeycodes()> m_keycodes;
    State m_state = State::probing;
    QString m_detail;
    QString m_session;
    uint m_version = 0;
    bool m_askedThisRun = false;

    QList<KeyEvent> m_queue;
    QList<KeyEvent> m_held; // pressed and not released yet, as the desktop acknowledged them
    bool m_pumping = false;
    bool m_failedSinceDelivered = false;
    QString m_keyError;
    int m_chords = 0;
    QTimer m_idle;
};

} // namespace kelvo
