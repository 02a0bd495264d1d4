#pragma once

#include "Platform/Wayland/ChordKeyboard.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvo {

// Types through the desktop's RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop, keyboard
// device), as GNOME and KDE Plasma offer it. The desktop asks the user once: the session is made
// persistent (persist_mode 2) and the restore token it returns is kept through `TokenStore`, so
// later sessions start without a question. Chords are sent as keysyms, which the desktop maps onto
// the user's layout. Main thread only.
class RemoteDesktopKeyboard final : public QObject, public ChordKeyboard {
    Q_OBJECT
public:
    enum class State {
        probing,         // asking the bus whether the portal is there
        unavailable,     // no portal, or one without a keyboard
        needsPermission, // never allowed yet: the desktop will ask the user
        starting,        // a session is being set up (the desktop may be asking the user)
        ready,           // typing works
        refused,         // the user said no (or the desktop ended the session)
        failed,          // the portal answered with an error
    };

    // Where the restore token is kept between runs (the app's encrypted key store).
    struct TokenStore {
        std::function<std::optional<QString>()> load;
        std::function<void(const QString&)> save;
    };

    // How long the user has to answer the desktop's question before typing gives up.
    static constexpr std::chrono::seconds answerLimit{120};
    // How long a portal call may take otherwise.
    static constexpr std::chrono::seconds callLimit{10};

    // Looks for the portal at once; with a kept restore token it then starts a session, which the
    // desktop restores without asking.
    RemoteDesktopKeyboard(QDBusConnection bus, TokenStore tokens, QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    State state() const { return m_state; }

    // Starts a session unless one runs or is starting; the desktop asks the user unless a kept
    // token lets it restore the last one. True once typing works.
    QCoro::Task<bool> start();

    // Waits for the portal check and a starting session; starts one (asking the user, once per
    // run) when none has been started yet.
    QCoro::Task<void> ready() override;
    bool send(const KeyChord& chord, int repeat = 1) override;
    QString problem() const override;

signals:
    void stateChanged(kelvo::RemoteDesktopKeyboard::State state);

private slots:
    void onSessionClosed();

private:
    QCoro::Task<void> probe();
    QCoro::Task<bool> runStart();
    void setState(State state, const QString& detail = {});
    void notifyKeysym(quint32 keysym, bool pressed);

    QDBusConnection m_bus;
    TokenStore m_tokens;
    State m_state = State::probing;
    QString m_detail;
    QString m_session;
    bool m_askedThisRun = false;
};

} // namespace kelvo
